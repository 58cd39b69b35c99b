// The service's logo as a small glTF model (a tetrahedron), embedded so
// that the 3D view needs no download.
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";

function base64(bytes) {
  let text = "";
  bytes.forEach((b) => { text += String.fromCharCode(b); });
  return btoa(text);
}

export function logoGltf() {
  const positions = new Float32Array([0, 1.5, 0, -1.3, -0.75, 0.75, 1.3, -0.75, 0.75, 0, -0.75, -1.5]);
  const indices = new Uint16Array([0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2]);
  const buffer = new Uint8Array(positions.byteLength + indices.byteLength);
  buffer.set(new Uint8Array(positions.buffer), 0);
  buffer.set(new Uint8Array(indices.buffer), positions.byteLength);
  return JSON.stringify({
    asset: { version: "2.0", generator: "zelvaron" },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ mesh: 0, name: "logo" }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, indices: 1, material: 0, mode: 4 }] }],
    materials: [{ pbrMetallicRoughness: { baseColorFactor: [1, 0.17, 0.33, 1], metallicFactor: 0.1 } }],
    buffers: [{ byteLength: buffer.byteLength, uri: "data:application/octet-stream;base64," + base64(buffer) }],
    bufferViews: [
      { buffer: 0, byteOffset: 0, byteLength: positions.byteLength, target: 34962 },
      { buffer: 0, byteOffset: positions.byteLength, byteLength: indices.byteLength, target: 34963 },
    ],
    accessors: [
      { bufferView: 0, componentType: 5126, count: 4, type: "VEC3", min: [-1.3, -0.75, -1.5], max: [1.3, 1.5, 0.75] },
      { bufferView: 1, componentType: 5123, count: 12, type: "SCALAR" },
    ],
  });
}

// Resolves to the logo's scene graph.
export function loadLogo() {
  return new Promise((resolve, reject) => {
    new GLTFLoader().parse(logoGltf(), "", (gltf) => resolve(gltf.scene), reject);
  });
}
