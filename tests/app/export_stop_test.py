#!/usr/bin/env python3
"""Black-box tests of a command-line export that stops before its end: stopped by a termination
signal part-way through a single-file particle export or an image export, and ended by another
node's failure in an --export-all run or by image files that cannot be written. What stays under
the particle cache's final name is a whole archive holding exactly the frames the run reports as
written (read with the project's independent Ogawa checker, tests/tools/ogawa_dump.py), or
nothing; the images left are whole (read with ImageMagick's identify) and as many as the frames
reported; no temporary file stays; the summary counts only what reached the disk, in the order of
the numbered folders."""
import json
import os
import re
import signal
import subprocess
import sys
import unittest

import app_test
from app_test import App_Case

OGAWA_DUMP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "ogawa_dump.py")
SUMMARY_LINE = re.compile(r"(.+?)  (\d+) frames, (\d+) files, \S+ \S+ \((\d+) bytes\) in \S+(?: into (.+))?")
FRAME_LINE = re.compile(r"frame (\d+)/(\d+)  .*")


def summaries(stdout):
    """label -> (frames, files, folder or None), and the labels in printed order."""
    found = [m for m in (SUMMARY_LINE.fullmatch(line) for line in stdout.splitlines()) if m]
    return {m[1]: (int(m[2]), int(m[3]), m[5]) for m in found}, [m[1] for m in found]


def whole_images(folder):
    """The names of the folder's files that ImageMagick reads as 256 x 256 PNG images; every
    name in it, too. None for a folder that is not there."""
    if not os.path.isdir(folder):
        return None, None
    names = sorted(os.listdir(folder))
    whole = []
    for name in names:
        r = subprocess.run(["identify", "-format", "%m %w %h", os.path.join(folder, name)], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, timeout=120)
        if r.returncode == 0 and r.stdout == "PNG 256 256":
            whole.append(name)
    return whole, names


class Export_Stop_Test(App_Case):
    def small_project(self, frames, options=("particles", "single-file")):
        path = os.path.join(self.r.root, "small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", path, "voxels", "32", "32", "64", "frames", str(frames),
                        *options], check=True, timeout=120)
        return path

    def check_cache(self, folder, frames):
        """The single-file cache holds exactly `frames` frames, each with its samples; with none
        written, nothing stands under its name. No temporary file stays either way."""
        cache = os.path.join(folder, "output.abc")
        leftovers = [n for n in os.listdir(folder) if n != "output.abc"] if os.path.isdir(folder) else []
        self.assertEqual(leftovers, [], "only the archive may stay")
        if frames == 0:
            self.assertFalse(os.path.exists(cache))
            return
        d = subprocess.run([sys.executable, OGAWA_DUMP, "--writer", "--particles", cache], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, timeout=300)
        self.assertEqual(d.returncode, 0, d.stderr)
        archive = json.loads(d.stdout)
        self.assertEqual(archive["time_samplings"][1]["max_samples"], frames)
        (cached,) = archive["particles"].values()
        self.assertEqual(len(cached), frames)
        self.assertTrue(all(f["ids"] is not None for f in cached))

    def terminate_after(self, args, ready):
        """Runs the program and sends SIGTERM after the first frame line whose frame number
        `ready` accepts; its exit code, standard output and standard error."""
        proc = self.r.start(args)
        lines = []
        try:
            for line in proc.stdout:
                lines.append(line)
                m = FRAME_LINE.fullmatch(line.rstrip("\n"))
                if m and ready(int(m[1])):
                    break
            self.assertIsNone(proc.poll(), "".join(lines))
            proc.send_signal(signal.SIGTERM)
            rest, err = proc.communicate(timeout=600)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        return proc.returncode, "".join(lines) + rest, err

    def test_a_signal_after_some_frames_keeps_exactly_those_frames(self):
        total, seen_before_signal = 48, 3
        project = self.small_project(total)
        out = os.path.join(self.r.root, "out")
        # The frame lines come as the frames are written; the signal goes after the k-th.
        code, stdout, err = self.terminate_after([project, "--export-particles", out, "--nosplash"],
                                                 lambda frame: frame >= seen_before_signal)
        self.assertEqual(code, 1, err[-4000:])
        self.assertEqual(err.count("The command-line export was stopped before it ended"), 1, err[-4000:])
        # The run says what it wrote before it stopped: frames, and the archive as one file.
        by_label, _ = summaries(stdout)
        self.assertEqual(list(by_label), ["Export: Particles"], stdout[-4000:])
        frames, files, folder = by_label["Export: Particles"]
        self.assertGreaterEqual(frames, seen_before_signal)
        self.assertLess(frames, total)
        self.assertEqual(files, 1)
        self.assertEqual(os.path.normpath(folder), os.path.join(out, "ExportParticles_0"))
        self.check_cache(os.path.join(out, "ExportParticles_0"), frames)

    def fail_folder_after_first_frame(self, args, folder):
        """Runs the program and, once its first frame line is out, moves the node's folder away
        and puts a file in its place, so that the node's later writes fail; the exit code, the
        standard output and error, and where the folder went."""
        proc = self.r.start(args)
        moved = folder + ".moved"
        lines = []
        try:
            for line in proc.stdout:
                lines.append(line)
                if FRAME_LINE.fullmatch(line.rstrip("\n")):
                    break
            self.assertIsNone(proc.poll(), "".join(lines))
            os.rename(folder, moved)
            with open(folder, "w") as f:
                f.write("in the way")
            rest, err = proc.communicate(timeout=900)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        return proc.returncode, "".join(lines) + rest, err, moved

    def test_another_nodes_failure_keeps_the_frames_written(self):
        project = self.small_project(24)
        out = os.path.join(self.r.root, "out")
        vdb = os.path.join(out, "ExportVdb_2")
        code, stdout, err, moved = self.fail_folder_after_first_frame([project, "--export-all", out, "--nosplash"], vdb)
        self.assertEqual(code, 1, err[-4000:])
        # The reason once: "Could not write <file>: <the system's reason>".
        reasons = re.findall(r"Could not write " + re.escape(vdb) + r"/output_\d{5}\.vdb: [A-Za-z ]+", err)
        self.assertEqual(len(reasons), 1, err[-4000:])
        self.assertIn(reasons[0], self.r.log_text())
        by_label, order = summaries(stdout)
        # One summary per node, in the order of the numbered folders.
        self.assertEqual(len(order), 3, stdout[-4000:])
        self.assertEqual(order[1:], ["Export: Particles", "Export: VDB"], stdout[-4000:])
        # The VDB frames counted are those that reached the disk before the folder went.
        written = sorted(n for n in os.listdir(moved) if n.endswith(".vdb"))
        self.assertEqual(by_label["Export: VDB"][:2], (len(written), len(written)), stdout[-4000:])
        # The flipbook's page was never written: its frames are not counted.
        self.assertEqual(by_label[order[0]], (0, 0, None), stdout[-4000:])
        frames, files, folder = by_label["Export: Particles"]
        self.assertGreater(frames, 0)
        self.assertLess(frames, 24)
        self.assertEqual(files, 1)
        self.assertEqual(os.path.normpath(folder), os.path.join(out, "ExportParticles_1"))
        self.check_cache(os.path.join(out, "ExportParticles_1"), frames)
        # The flipbook page was never complete: nothing of it stays, nor its empty folder.
        self.assertFalse(os.path.exists(os.path.join(out, "ExportImage_0")))

    def test_a_node_folder_that_is_a_file_refuses_the_run(self):
        """Found before anything is simulated or written, with every other check of the start."""
        project = self.small_project(8)
        out = os.path.join(self.r.root, "out")
        os.makedirs(out)
        with open(os.path.join(out, "ExportVdb_2"), "w") as f:
            f.write("in the way")
        r = self.r.run([project, "--export-all", out, "--nosplash"], timeout=900)
        self.assertEqual(r.returncode, 1, r.stderr[-4000:])
        self.assertIn(f"{os.path.join(out, 'ExportVdb_2')}: Not a directory", r.stderr)
        self.assertIn("nothing was exported", r.stderr)
        self.assertFalse(any(FRAME_LINE.fullmatch(line) for line in r.stdout.splitlines()), r.stdout[-4000:])
        self.assertEqual(os.listdir(out), ["ExportVdb_2"])
        with open(os.path.join(out, "ExportVdb_2")) as f:
            self.assertEqual(f.read(), "in the way")

    def test_a_signal_during_an_image_export_counts_the_images_on_the_disk(self):
        """A Render node's frames are written a few frames after their capture: the summary of
        a run stopped by a signal counts the images that reached the disk, not the captures. A
        sequence is stopped once three of its images stand whole under their names (so the
        count is above zero); a flipbook part-way through its page has written nothing."""
        total = 48
        for kind, options, images_before_signal in (("sequence", ["sequence"], 3), ("flipbook", [], 0)):
            with self.subTest(kind=kind):
                project = self.small_project(total, options)
                out = os.path.join(self.r.root, "out_" + kind)
                folder = os.path.join(out, "ExportImage_0")
                # A sequence's image is renamed into place once whole.
                waited_for = os.path.join(folder, f"output_{images_before_signal - 1:05d}.png")
                code, stdout, err = self.terminate_after(
                    [project, "--export-image", out, "--nosplash"],
                    lambda frame: frame >= 3 and (images_before_signal == 0 or os.path.exists(waited_for)))
                self.assertEqual(code, 1, err[-4000:])
                self.assertEqual(err.count("The command-line export was stopped before it ended"), 1, err[-4000:])
                by_label, _ = summaries(stdout)
                self.assertEqual(list(by_label), ["Render"], stdout[-4000:])
                frames, files, named = by_label["Render"]
                whole, names = whole_images(folder)
                if images_before_signal == 0:
                    # The page is written with its last cell: nothing at all, no folder either.
                    self.assertEqual((frames, files, named), (0, 0, None))
                    self.assertIsNone(names)
                    continue
                # One image per frame, every file whole: no temporary file stays.
                self.assertEqual(whole, names)
                self.assertGreaterEqual(frames, images_before_signal)
                self.assertLess(frames, total)
                self.assertEqual((frames, files), (len(whole), len(whole)), stdout[-4000:])
                self.assertEqual(whole, [f"output_{k:05d}.png" for k in range(frames)])
                self.assertEqual(os.path.normpath(named), folder)

    def test_images_that_cannot_be_written_are_not_counted(self):
        """A sequence whose folder becomes a file part-way: the image writes from then on fail,
        the run ends with the write's reason, and the summary counts only the images that
        reached the disk before."""
        project = self.small_project(24, ["sequence"])
        out = os.path.join(self.r.root, "out")
        folder = os.path.join(out, "ExportImage_0")
        code, stdout, err, moved = self.fail_folder_after_first_frame([project, "--export-image", out, "--nosplash"],
                                                                      folder)
        self.assertEqual(code, 1, err[-4000:])
        self.assertRegex(err, r"Could not write " + re.escape(folder) + r"/output_\d{5}\.png")
        by_label, _ = summaries(stdout)
        # The failed run removes the folders it made that hold nothing: the moved one too.
        whole = whole_images(moved)[0] or []
        self.assertEqual(list(by_label), ["Render"], stdout[-4000:])
        self.assertEqual(by_label["Render"][:2], (len(whole), len(whole)), stdout[-4000:])
        with open(folder) as f:
            self.assertEqual(f.read(), "in the way")


if __name__ == "__main__":
    app_test.main()
