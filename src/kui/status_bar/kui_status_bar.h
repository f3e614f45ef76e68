// kui_status_bar: the hints of the status bar at the bottom of the main window. Panels add the
// mouse and key hints that apply to them while the frame is drawn; the main frame draws the
// list and empties it.
//
// Thread rules: main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kui_status_bar {

struct Item {
    std::string label;        // the input, drawn first ("Alt+Left Click")
    std::string description;  // what it does; may be empty
};

// Appends a copy of both texts; a null list adds nothing.
void add_item(std::vector<Item> *items, std::string_view label, std::string_view description);
void fini(std::vector<Item> *items);

}  // namespace kui_status_bar
