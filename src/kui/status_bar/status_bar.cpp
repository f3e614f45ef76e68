// The status bar's item list.
#include "kui/status_bar/kui_status_bar.h"

namespace kui_status_bar {

void add_item(std::vector<Item> *items, std::string_view label, std::string_view description) {
    if (!items) return;
    items->push_back({std::string(label), std::string(description)});
}

void fini(std::vector<Item> *items) {
    if (items) *items = {};
}

}  // namespace kui_status_bar
