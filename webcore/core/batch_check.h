// What a batch file must be, whichever way its text came: one JSON text in
// UTF-8 whose value is an object with "itemList" or "item_list", and each
// of the two that it has an array. A player may parse every batch; a text
// that is anything else (an error page, stray bytes after the object, a
// list under another shape) is refused before it reaches the ring.
#pragma once

#include <cstddef>

enum class batch_fault {
    none,
    not_json,                // not one JSON text, or not UTF-8, or nested too deep
    not_an_object,           // JSON, but its value is no object
    no_item_list,            // an object without "itemList" or "item_list"
    item_list_not_an_array,  // one of them is there but holds no array
};

// One pass over the text, without copying or allocating.
batch_fault check_batch(const char *data, size_t length);

// The word for the log: "not-json", "not-an-object", ...
const char *batch_fault_name(batch_fault fault);
