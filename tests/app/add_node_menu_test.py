#!/usr/bin/env python3
"""The node graph's add-node menu (a right click on empty canvas): every category and every
entry of its submenus hovered, and every node type's name typed into its search box, with the
program still running afterwards and each entry drawn with an icon. The categories and the
node types come from the program's own tables (project_dump --node-palette).

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import json
import os

import app_test
from app_test import Window_Case

PROJECT_DUMP = os.environ.get("FUMORAXY_PROJECT_DUMP", "")

# Where the menu is opened (window pixels): empty canvas above the small project's nodes, with
# room below for the whole menu and to the right for its submenus. The menu's top left corner
# is the pointer's position; its rows are 26 pixels high: four commands, the search box, then one
# row per category (a submenu, or the entry itself for a category of one type).
MENU_AT = (1328, 88)
ROW_H = 26
FIRST_CATEGORY_ROW = 5
# A submenu opens beside the menu's right edge, its first row level with the hovered one.
SUBMENU_X = MENU_AT[0] + 146
# The icon's cell is a row's first square; these boxes hold its middle, left of the label.
MENU_ICON_X = (MENU_AT[0] + 4, MENU_AT[0] + 22)
SUBMENU_ICON_X = (SUBMENU_X + 4, SUBMENU_X + 22)
# Typed into the search box: a node type whose first letters alone match other types too.
WORD = "Oscillator"


def node_palette():
    r = app_test.tool([PROJECT_DUMP, "--node-palette"])
    if r.returncode != 0:
        raise AssertionError(f"project_dump --node-palette: {r.stderr}")
    return json.loads(r.stdout)


class Add_Node_Menu_Test(Window_Case):
    def row_top(self, row):
        return MENU_AT[1] + ROW_H * row

    def point(self, x, y):
        return str(self.origin[0] + x), str(self.origin[1] + y)

    def open_menu(self):
        self.send("mousemove", *self.point(*MENU_AT))
        self.send("click", "3")

    def assert_icon(self, shot, icon_x, top, what):
        """The icon cell of the row at `top` holds a picture: more than a few colours, where a
        missing icon leaves the row's plain background."""
        x0, x1 = icon_x
        colours = shot.colours(self.origin[0] + x0, self.origin[1] + top + 5, self.origin[0] + x1,
                               self.origin[1] + top + 21)
        self.assertGreater(len(colours), 4, f"{what} is drawn without an icon")

    def assert_alive(self, what):
        self.assertIsNone(self.proc.poll(), f"the program ended after {what}")

    def test_every_category_and_entry_hovered_and_every_type_searched(self):
        palette = node_palette()
        self.open_window()
        self.open_menu()
        opened = self.settled_shot("add_node_menu")
        self.assert_alive("the menu opened")
        # Each category hovered (its submenu opens), then each entry of the submenu.
        for i, category in enumerate(palette["categories"]):
            top = self.row_top(FIRST_CATEGORY_ROW + i)
            self.assert_icon(opened, MENU_ICON_X, top, f"the category {category['label']}")
            self.send("mousemove", *self.point(MENU_AT[0] + 60, top + ROW_H // 2))
            name = category["label"].lower()
            shot = self.settled_shot(f"add_node_menu_{name}")
            self.assert_alive(f"hovering {category['label']}")
            if len(category["types"]) == 1:
                continue
            # Into the submenu along its first row, then down its entries.
            for k, label in enumerate(category["types"]):
                self.send("mousemove", *self.point(SUBMENU_X + 60, top + ROW_H * k + ROW_H // 2))
                self.assert_alive(f"hovering {label}")
                self.assert_icon(shot, SUBMENU_ICON_X, top + ROW_H * k, label)
            self.settled()
            self.assert_alive(f"the entries of {category['label']}")
            # Back to the category's row before the next one, so that the pointer's way down the
            # menu does not cross another submenu.
            self.send("mousemove", *self.point(MENU_AT[0] + 60, top + ROW_H // 2))
        # Every type's name in the search box: the first match is the type itself, drawn with its
        # icon, unless the project already holds as many of the type as it may (not offered).
        search_y = self.row_top(FIRST_CATEGORY_ROW - 1) + ROW_H // 2
        self.send("mousemove", *self.point(MENU_AT[0] + 60, search_y))
        for t in palette["types"]:
            self.send("key", "ctrl+a")
            self.send("type", t["label"])
            shot = self.settled_shot("add_node_menu_search")
            self.assert_alive(f"searching {t['label']!r}")
            if t["max_instances"] == 0:
                self.assert_icon(shot, MENU_ICON_X, self.row_top(FIRST_CATEGORY_ROW), f"the match of {t['label']!r}")
        # Escape closes the menu; the program goes on.
        self.send("key", "Escape")
        self.assertTrue(self.running_after(1), "the program ended")


    def pixels(self, shot, x0, y0, x1, y1):
        """The box's pixels (window pixels), row by row: equal only for the same picture."""
        ox, oy = self.origin[0], self.origin[1]
        return [shot.data[3 * ((oy + y) * shot.w + ox + x0):3 * ((oy + y) * shot.w + ox + x1)] for y in range(y0, y1)]

    def menu_rows(self, shot):
        """The rows below the search box: the categories, or the matches."""
        top = self.row_top(FIRST_CATEGORY_ROW)
        return self.pixels(shot, MENU_AT[0], top, MENU_AT[0] + 140, top + 6 * ROW_H)

    def search_text(self, shot):
        """The search box's text past its first letters, away from the caret of an empty box (a
        caret blinks: where it stands after a word is not compared)."""
        top = self.row_top(FIRST_CATEGORY_ROW - 1)
        return self.pixels(shot, MENU_AT[0] + 34, top + 4, MENU_AT[0] + 60, top + ROW_H - 4)

    def test_escape_clears_the_search(self):
        """Typed into, closed with Escape and opened again, the menu shows an empty search box over
        every category, and what is typed then is the whole search."""
        self.open_window()
        self.open_menu()
        empty = self.settled_shot("add_node_search_empty")
        self.send("type", WORD)
        typed = self.settled_shot("add_node_search_typed")
        self.assertTrue(self.menu_rows(typed) != self.menu_rows(empty), f"{WORD!r} did not filter the menu")
        self.assertTrue(self.search_text(typed) != self.search_text(empty), f"{WORD!r} is not in the box")
        self.send("key", "Escape")
        closed = self.settled_shot("add_node_search_closed")
        self.assertTrue(self.menu_rows(closed) != self.menu_rows(typed), "Escape did not close the menu")
        self.open_menu()
        reopened = self.settled_shot("add_node_search_reopened")
        self.assertTrue(self.search_text(reopened) == self.search_text(empty), "the box kept the old search")
        self.assertTrue(self.menu_rows(reopened) == self.menu_rows(empty), "the list is not every category")
        self.send("type", WORD)
        again = self.settled_shot("add_node_search_typed_again")
        self.assertTrue(self.menu_rows(again) == self.menu_rows(typed), "the search is not just what was typed")

    def test_a_word_typed_within_one_long_frame_arrives_whole(self):
        """On a slow machine (each frame sleeps 1.5 s) a word typed while one frame sleeps is in the
        box, and filters the list, in the frame that takes it: the same as the word typed a letter
        a frame."""
        self.open_window(config="debug_sleep = 1.5\n")
        self.open_menu()
        empty = self.settled_shot("slow_search_empty")
        # One xdotool action: its key strokes reach the program within a few milliseconds, and
        # send comes back three frames later (the one under way, the one that takes them, one more).
        self.send("type", WORD)
        at_once = self.shot("slow_search_at_once")
        self.assertTrue(self.menu_rows(at_once) != self.menu_rows(empty), f"{WORD!r} did not filter the menu")
        self.send("key", "Escape")
        self.open_menu()
        for c in WORD:
            self.send("type", c)
        by_letter = self.settled_shot("slow_search_by_letter")
        self.assertTrue(self.menu_rows(at_once) == self.menu_rows(by_letter), "the word did not arrive whole")
        self.assertTrue(self.search_text(at_once) == self.search_text(by_letter), "the word did not arrive whole")


if __name__ == "__main__":
    app_test.main()
