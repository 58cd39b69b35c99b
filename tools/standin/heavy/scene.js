// The 3D view of the feed: a body per page received (its size the page's
// videos, its colour their likes) turning on a helix, and a marker for
// every item ever shown, whose screen position says which item is in focus,
// around the service's logo. The user may turn the view; it turns slowly
// by itself.
// WebGL draws it where the browser has WebGL; elsewhere three.js's own SVG
// renderer does, as the application's fallback.
import * as THREE from "three";
import { WEBGL } from "three/examples/jsm/WebGL.js";
import { SVGRenderer } from "three/examples/jsm/renderers/SVGRenderer.js";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import * as d3 from "d3";
import _ from "lodash";
import { loadLogo } from "./logo_model.js";

const WIDTH = 280;
const HEIGHT = 180;
const BODIES = 48;        // pages drawn; older ones leave the scene
const FRAME_MS = 1000;

function makeRenderer() {
  if (WEBGL.isWebGLAvailable()) {
    try {
      return { kind: "webgl", renderer: new THREE.WebGLRenderer({ antialias: true }) };
    } catch (e) {
      // no context after all: fall back below
    }
  }
  const renderer = new SVGRenderer();
  renderer.setQuality("low");
  return { kind: "svg", renderer };
}

export function createScene(container, onChange) {
  const { kind, renderer } = makeRenderer();
  renderer.setSize(WIDTH, HEIGHT);
  renderer.setClearColor(new THREE.Color("#111"), 1);
  container.appendChild(renderer.domElement);

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(50, WIDTH / HEIGHT, 0.1, 200);
  camera.position.set(0, 6, 28);
  scene.add(new THREE.AmbientLight(0x808080));
  const sun = new THREE.DirectionalLight(0xffffff, 0.8);
  sun.position.set(5, 10, 7);
  scene.add(sun);

  const controls = new OrbitControls(camera, renderer.domElement);
  controls.enableZoom = false;
  controls.autoRotate = true;
  controls.autoRotateSpeed = 4;

  let logo = null;
  loadLogo().then((model) => {
    logo = model;
    scene.add(logo);
    changed();
  }, () => {});

  const helix = new THREE.Group();
  const markers = new THREE.Group();
  scene.add(helix);
  scene.add(markers);
  const shape = new THREE.IcosahedronBufferGeometry(1, 0);
  const bodies = [];
  let maxLikes = 1;
  let frames = 0;
  let focus = null;

  function place(object, n, radius, rise) {
    const angle = n * 0.55;
    object.position.set(Math.cos(angle) * radius, n * rise - 8, Math.sin(angle) * radius);
  }

  function addPage(page) {
    maxLikes = Math.max(maxLikes, page.likes);
    const material = new THREE.MeshLambertMaterial({ color: d3.interpolateViridis(page.likes / maxLikes) });
    const body = new THREE.Mesh(shape, material);
    body.scale.setScalar(0.4 + Math.sqrt(page.shown) * 0.3);
    place(body, page.index, 9, 0.35);
    helix.add(body);
    bodies.push(body);
    while (bodies.length > BODIES) {
      const old = bodies.shift();
      helix.remove(old);
      old.material.dispose();
    }
    helix.position.y = -Math.max(0, page.index - BODIES) * 0.35;
    changed();
  }

  function addItems(shown) {
    shown.forEach((entry) => {
      const marker = new THREE.Object3D();
      marker.userData = { id: entry.item.id, handle: entry.item.author && entry.item.author.uniqueId };
      place(marker, markers.children.length / 8, 12, 0.05);
      markers.add(marker);
    });
    changed();
  }

  function changed() {
    onChange({ renderer: kind, objects: helix.children.length + markers.children.length + (logo ? 1 : 0), focus });
  }

  // The item nearest the middle of the view.
  const probe = new THREE.Vector3();
  function findFocus() {
    const nearest = _.minBy(markers.children, (m) => {
      probe.setFromMatrixPosition(m.matrixWorld).project(camera);
      return probe.z > 1 ? Infinity : probe.x * probe.x + probe.y * probe.y;
    });
    return nearest ? nearest.userData.handle : null;
  }

  function frame() {
    frames++;
    helix.rotation.y += 0.08;
    markers.rotation.y -= 0.03;
    bodies.forEach((b, i) => { b.rotation.x += 0.05 + i * 0.001; b.rotation.z += 0.03; });
    if (logo) logo.rotation.y -= 0.1;
    controls.update();
    scene.updateMatrixWorld();
    const now = findFocus();
    renderer.render(scene, camera);
    if (now !== focus) {
      focus = now;
      changed();
    }
  }

  const timer = setInterval(frame, FRAME_MS);
  changed();
  return {
    addPage,
    addItems,
    dispose() {
      clearInterval(timer);
      controls.dispose();
      shape.dispose();
      bodies.forEach((b) => b.material.dispose());
      if (renderer.dispose) renderer.dispose();
      container.removeChild(renderer.domElement);
    },
  };
}
