#!/usr/bin/env python3
"""The message boxes of projects that do not load, as a user meets them in the running program:
a Recent Projects tile whose file was moved away, and through File > Open (a stand-in "zenity"
on the program's PATH) a file cut short, one with a changed byte, one whose version field was
damaged, one whose header states no size, and one of an earlier version; and the recovery file
cut short, named where it lies beside the program. Judged on the clipboard copy of each box and
the log; screenshots (FUMORAXY_SHOTS) for looking at."""
import os
import struct

import app_test
import project_flow_test
from app_test import WINDOW_W, Window_Case
from project_flow_test import RECENT_TILE

# The recovery offer's "Load" button (window pixels).
RECOVERY_LOAD = (1015, 527)
# Where the message box comes up (window pixels).
MESSAGE_BOX = (WINDOW_W // 2 - 200, 300, WINDOW_W // 2 + 200, 600)
NEWER = "the project was made with a newer version of Fumoraxy, or its version field is damaged"


def header_check(header):
    """The header's check value: FNV-1a 32 of its 128 bytes with the check word (at 8) as zero;
    1 where that gives 0."""
    h = 0x811C9DC5
    for b in header[:8] + bytes(4) + header[12:128]:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h or 1


def header_edited(good, recheck=True, **fields):
    """The project's bytes with header fields (u32 at their offsets) replaced, and the check
    value made anew as a program writing such a header would (recheck), or left as it was."""
    offsets = {"version": 12, "header_size": 20, "hash": 24}
    bytes_ = bytearray(good)
    for name, value in fields.items():
        struct.pack_into("<I", bytes_, offsets[name], value)
    if recheck:
        struct.pack_into("<I", bytes_, 8, header_check(bytes(bytes_)))
    return bytes(bytes_)


class Load_Error_Test(Window_Case):
    # The stand-in file dialog and the copy of a message box, as the project flow uses them
    # (taken through the module: its test case among this module's names would run here too).
    tools = project_flow_test.Project_Flow_Test.tools
    answer = project_flow_test.Project_Flow_Test.answer
    program_path = project_flow_test.Project_Flow_Test.program_path
    small_project = project_flow_test.Project_Flow_Test.small_project
    copied_message = project_flow_test.Project_Flow_Test.copied_message

    def test_projects_that_do_not_load_say_why_in_words(self):
        small = self.small_project()
        with open(small, "rb") as f:
            good = f.read()
        moved = self.small_project("moved.fumo")
        answer = self.answer(small)
        self.program_path(self.tools(answer) + os.pathsep + os.environ.get("PATH", ""))
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write(f"[General]\nversion = 1.2.3\nplay_on_load = false\n[Recent Projects]\nproject0 = {moved}\n")
        self.proc = self.r.start(["--nosplash"])
        self.wait_for_window()
        box = self.box(MESSAGE_BOX)
        reasons = {}

        # The Recent Projects tile of a file that was moved away after the program started.
        os.rename(moved, moved + ".away")
        before = self.settled_shot("load_error_recent_before")
        self.click(*RECENT_TILE)
        text = self.copied_message(box, before, "load_error_recent")
        with self.subTest(name="recent"):
            self.assertIn(f'The project "{moved}" was unable to load.', text)
            self.assertIn("Error: the file does not exist", text)
        reasons[moved] = "the file does not exist"
        self.key("Return")

        flipped_version = struct.unpack_from("<I", good, 12)[0] ^ (1 << 20)
        cases = (
            ("cut", good[:len(good) // 2], "the project data is cut short"),
            ("hash", good[:-1] + bytes([good[-1] ^ 1]), "the project data is damaged (hash mismatch)"),
            ("version", header_edited(good, version=flipped_version), NEWER),
            ("header_size", header_edited(good, header_size=0, hash=0), "the project's header is damaged"),
            ("flipped", header_edited(good, recheck=False, version=flipped_version),
             "the project's header does not match its check value: the file is damaged"),
        )
        # Each box is closed whatever it said, so that the next case shows its own.
        for name, data, reason in cases:
            path = os.path.join(self.r.root, f"{name}.fumo")
            with open(path, "wb") as f:
                f.write(data)
            self.answer(path)
            before = self.settled_shot(f"load_error_{name}_before")
            self.key("ctrl+o")
            text = self.copied_message(box, before, f"load_error_{name}")
            with self.subTest(name=name):
                self.assertIn(f'The project "{path}" was unable to load.', text)
                self.assertIn(f"Error: {reason}", text)
                self.assertNotIn("earlier version", text)
            reasons[path] = reason
            self.key("Return")

        # A file of an earlier release (version bytes 00 06 00 00) still offers the old program.
        earlier = os.path.join(self.r.root, "earlier.fumo")
        with open(earlier, "wb") as f:
            f.write(header_edited(good, version=0x00000600))
        self.answer(earlier)
        before = self.settled_shot("load_error_earlier_before")
        self.key("ctrl+o")
        text = self.copied_message(box, before, "load_error_earlier")
        with self.subTest(name="earlier"):
            self.assertIn("The project was made with an earlier version of Fumoraxy", text)
            self.assertIn("Browse button", text)
        self.key("Return")
        closed = self.settled_shot("load_error_closed")
        self.assertEqual(closed.colours(*box), before.colours(*box), "the last message box stayed")

        log = self.r.log_text()
        for path, reason in reasons.items():
            self.assertIn(f"Failed to load project {path} -- {reason}", log)

    def test_a_recovery_file_that_does_not_load_is_named_where_it_lies(self):
        with open(self.small_project(), "rb") as f:
            good = f.read()
        recovery = os.path.join(self.r.program_dir, "recovery.fumo-recover")
        with open(recovery, "wb") as f:
            f.write(good[:len(good) // 2])
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nversion = 1.2.3\nplay_on_load = false\n")
        self.proc = self.r.start(["--nosplash"])
        self.wait_for_window()
        box = self.box(MESSAGE_BOX)
        offer = self.settled_shot("load_error_recovery_offer")
        self.click(*RECOVERY_LOAD)
        text = self.copied_message(box, offer, "load_error_recovery")
        self.assertIn(f'The project "{recovery}" was unable to load.', text)
        self.assertIn("Error: the project data is cut short", text)
        self.assertNotIn("://", text)
        self.assertIn(f"Failed to load project {recovery} -- the project data is cut short", self.r.log_text())
        # Kept under another name that the message gives, never removed, and offered no more.
        aside = [n for n in os.listdir(self.r.program_dir) if n.startswith("recovery-unreadable-")]
        self.assertEqual(len(aside), 1, os.listdir(self.r.program_dir))
        kept = os.path.join(self.r.program_dir, aside[0])
        self.assertIn(f'The recovery file is kept as "{kept}"; it is not offered again.', text)
        self.assertFalse(os.path.exists(recovery), "the unreadable recovery file is still offered")
        with open(kept, "rb") as f:
            self.assertEqual(f.read(), good[:len(good) // 2])
        self.key("Return")
        code, err = self.quit_answering(self.settled_shot("load_error_recovery_closed"), None)
        self.assertEqual(code, 0, err[-3000:])
        self.assertTrue(os.path.exists(kept), "the kept recovery file was removed")
        self.assertEqual(self.r.log_text().count("recovery.fumo-recover is offered"), 1)


if __name__ == "__main__":
    app_test.main()
