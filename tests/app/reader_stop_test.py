#!/usr/bin/env python3
"""Real runs stopped by a termination signal while a reader is in the longest phase of its read,
one row per reader that the program reaches: an image of each format read as a Camera's
backplate in the window (looked through), an FGA vector field given to a Force: Vector Field
node's Filename box in the window, and an Import node's Alembic mesh that declares many samples
of two stored ones, in a command-line export that waits for the read. Each file is small to read
and long to decode. The signal comes once the read is under way (the file is open in the
process, and a command-line export says it waits for the read), at a moment the file is seen
open with the program held still: the read had not ended. Each run ends within 2 s of the signal
with its exit code (0 for the window, 1 for the export it cut short), "Exiting ..." is the log's
last line and is logged once, and the standard error (where lines logged after the logger's end
go) holds no line of the main thread (only a stopped read's own end, when it gave up after the
end's wait for it).
READER_STOP_CALIBRATE=1 in the environment runs each row without the signal instead and prints
how long its file stays open."""
import os
import struct
import subprocess
import sys
import time
import zlib

import app_test
from app_test import Window_Case, holds_open

SMALL_PROJECT_TOOL = os.environ.get("FUMORAXY_SMALL_PROJECT_TOOL", "")
# The viewport's camera menu and its first camera node's entry below "Default" (window pixels).
CAMERA_MENU = (226, 51)
CAMERA_ENTRY = (229, 103)
EXITING = "Exiting ..."
STOPPED = "The command-line export was stopped before it ended"
WAITS_FOR_IMPORT = "The export waits for Import node \"Import\" to read"
IMPORTS_READ = "The Import nodes the export depends on have ended their reads"
CALIBRATE = bool(os.environ.get("READER_STOP_CALIBRATE"))

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import ogawa_make  # noqa: E402


# --- files that are small to read and long to decode ---

def png_of_one_colour(path, side):
    """An RGB PNG of side x side pixels of one colour: its rows of zeros deflate to a small file."""
    row = b"\0" + b"\x40" * (3 * side)
    data = zlib.compress(row * side, 9)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", data) + chunk(b"IEND", b""))


def hdr_of_one_colour(path, side):
    """A Radiance picture of side x side pixels of one colour in run-length scan lines."""
    runs = bytearray()
    for value in (0x80, 0x80, 0x80, 0x81):  # R, G, B and the shared exponent
        left = side
        while left:
            n = min(left, 127)
            runs += bytes((128 + n, value))
            left -= n
    line = bytes((2, 2, side >> 8, side & 0xFF)) + bytes(runs)
    with open(path, "wb") as f:
        f.write(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + f"-Y {side} +X {side}\n".encode() + line * side)


def bmp_of_one_colour(path, width, height):
    """A BMP of width x height pixels of one colour in 1-bit palette indices (eight pixels a
    byte), its rows stored bottom-up."""
    stride = (width + 31) // 32 * 4
    offset = 14 + 40 + 8
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + stride * height, 0, 0, offset) +
                struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, 0, 2835, 2835, 2, 0) +
                bytes((0x40, 0x40, 0x40, 0, 0x80, 0x80, 0x80, 0)) + bytes(stride * height))


def tga_of_one_colour(path, width, height):
    """A run-length coded TGA of width x height RGBA pixels of one colour in runs of 128, its rows
    stored bottom-up."""
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, width, height, 32, 8) +
                bytes((0xFF, 0x40, 0x40, 0x40, 0xFF)) * (width * height // 128))


def jpeg_of_one_colour(path, side):
    """A baseline JPEG of side x side mid-grey pixels in three components, written by hand: every
    block's coefficients are zero, and tables of one code each make each block two bits of
    zeros, so the file is small and the decoder transforms three blocks per 8 x 8 pixels."""
    def segment(marker, body):
        return bytes((0xFF, marker)) + struct.pack(">H", len(body) + 2) + body
    quant = segment(0xDB, b"\0" + b"\1" * 64)
    frame = segment(0xC0, struct.pack(">BHHB", 8, side, side, 3) + b"".join(bytes((c, 0x11, 0)) for c in (1, 2, 3)))
    # One code of one bit: category 0 in the DC table, end-of-block in the AC table.
    one_code = b"\1" + b"\0" * 15 + b"\0"
    tables = segment(0xC4, b"\x00" + one_code + b"\x10" + one_code)
    scan = segment(0xDA, b"\3" + b"".join(bytes((c, 0x00)) for c in (1, 2, 3)) + bytes((0, 63, 0)))
    blocks = (side // 8) * (side // 8) * 3
    with open(path, "wb") as f:
        f.write(b"\xff\xd8" + quant + frame + tables + scan + bytes((blocks * 2 + 7) // 8) + b"\xff\xd9")


def exr_of_many_layers(path, layers, side):
    """An EXR file of one PIZ-compressed part holding `layers` layers of side x side grey RGB
    pixels: ImageMagick's picture as every view of OpenEXR's exrmultiview, each view a channel
    prefix, so a layer of each. Each layer's decode unpacks every chunk of the part."""
    one = path + ".one.exr"
    r = app_test.tool(["convert", "-size", f"{side}x{side}", "xc:gray50", one], timeout=300)
    assert r.returncode == 0, r.stderr
    views = [arg for k in range(layers) for arg in (f"v{k}", one)]
    r = app_test.tool(["exrmultiview", *views, path], timeout=300)
    assert r.returncode == 0, r.stderr + r.stdout
    os.remove(one)


def kim_of_many_layers(path, layers):
    """A KIM document of `layers` layers of one pixel each, in the kse encoding (a tag byte, then
    little-endian values)."""
    def string(text):
        data = text.encode()
        return b"\x0e" + struct.pack("<I", len(data)) + data
    out = bytearray(b"\x11" + string("magic") + b"\x0e" + struct.pack("<I", 4) + b"\0KIM" + string("version") +
                    b"\x05" + struct.pack("<q", 1280) + string("layers") + b"\x11")
    layer = (b"\x11" + string("dimensions") + b"\x06" + struct.pack("<qq", 1, 1) + string("format") + string("SRGBA") +
             string("image_data") + b"\x0d" + struct.pack("<I", 4) + bytes((1, 2, 3, 4)) + b"\x12")
    for i in range(layers):
        out += string(f"layer{i}") + layer
    out += b"\x12\x12"
    with open(path, "wb") as f:
        f.write(out)


def fga_of_many_vectors(path, cells):
    """An FGA vector field of `cells` cells (a multiple of 4000), a vector line each."""
    with open(path, "w", encoding="ascii") as f:
        f.write(f"{cells // 4000},4000,1,\n-1,-1,-1,\n1,1,1,\n")
        f.write("0,1,0,\n" * cells)


# Where the graph's add-node menu is opened (empty canvas), and the Filename box of the Asset tab
# of the Force: Vector Field node it adds, which the node's details then show.
ADD_NODE_AT = (1328, 88)
VECTOR_FIELD_FILENAME = (1310, 656)

# The backplate rows: the file's name, how it is made and how long after the file is opened the
# signal comes. Sizes: each read keeps its file open for 0.4 to 7 s in the sanitizer build, its
# pixels a few hundred megabytes at most but for BMP and TGA, whose largest images keep their
# decoder busy for 2 to 4 s once the file is read (about 0.3 s after it is opened): the signal
# comes in the decode.
BACKPLATES = [
    ("PNG", "plate.png", lambda path: png_of_one_colour(path, 4096), 0),
    ("JPG", "plate.jpg", lambda path: jpeg_of_one_colour(path, 4096), 0),
    ("HDR", "plate.hdr", lambda path: hdr_of_one_colour(path, 4096), 0),
    ("BMP", "plate.bmp", lambda path: bmp_of_one_colour(path, 16384, 16384), 0.6),
    ("TGA", "plate.tga", lambda path: tga_of_one_colour(path, 16384, 16384), 0.6),
    ("EXR", "plate.exr", lambda path: exr_of_many_layers(path, 64, 512), 0),
    ("KIM", "plate.kim", lambda path: kim_of_many_layers(path, 600000), 0),
]


class Reader_Stop_Test(Window_Case):
    def stop_while_open(self, label, path, code):
        """SIGTERM while the file is open (the read had not ended). The run ends within 2 s with
        `code`, and nothing is logged after "Exiting ..."."""
        pid = self.proc.pid
        if CALIBRATE:
            opened = time.monotonic()
            while holds_open(pid, path) and self.proc.poll() is None:
                time.sleep(0.01)
            print(f"{label}: the file stayed open {time.monotonic() - opened:.2f} s", file=sys.stderr)
            self.proc.kill()
            self.proc.communicate()
            return None
        # Whether the file is open is asked while the program is stopped, and the signal sent
        # then: a read that gives up at the signal's first moment cannot close the file before it
        # is looked at, nor a read that ends by itself close it before the signal comes.
        _, _, seconds, under_way = app_test.signal_during_and_time(self.proc, lambda: holds_open(pid, path))
        log = self.r.log_text()
        err = self.stderr_text()
        print(f"{label}: ended {seconds:.2f} s after the signal, exit {self.proc.returncode}, "
              f"{'past the deadline' if 'A stop waited' in log else 'from its loop'}, "
              f"{'read stopped' if 'the read was stopped' in log else 'read not ended'}, "
              f"load {os.getloadavg()[0]:.1f}", file=sys.stderr)
        self.assertTrue(under_way, f"{label}: the read had ended before the signal: its file asks for too little work")
        self.assertLess(seconds, 2.0, log[-4000:])
        self.assertEqual(self.proc.returncode, code, err[-4000:])
        lines = log.splitlines()
        self.assertTrue(lines and lines[-1].endswith("] " + EXITING), "\n".join(lines[-10:]))
        self.assertEqual(log.count(EXITING), 1, log[-4000:])
        # The standard error shows warnings and errors, and after the logger's end every line:
        # none of the main thread's. A read that gave up after the end's wait for it may say so
        # there, from its worker, once it has freed what it made.
        read_end = f"Could not read {path}: the read was stopped"
        late = [line for line in err.splitlines() if line.startswith("[INFO") and not line.endswith("] " + read_end)]
        self.assertEqual(late, [], err[-4000:])
        return log, err

    def test_a_signal_while_a_backplate_is_decoded_ends_the_window_within_two_seconds(self):
        """Looking through a Camera whose backplate is a large image of each format: the frame
        that first shows the plate waits for its read, on the main thread or for the worker
        that reads it. The signal comes while the plate is read."""
        for reader, name, make, after in BACKPLATES:
            with self.subTest(reader=reader):
                run = self.r if reader == BACKPLATES[0][0] else app_test.Run()
                previous, self.r = self.r, run
                try:
                    plate = os.path.join(self.r.root, name)
                    make(plate)
                    project = os.path.join(self.r.root, "small.fumo")
                    subprocess.run([SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "4",
                                    "backplate", plate], check=True, timeout=120)
                    self.write_config()
                    self.start_logged([project, "--nosplash"], self.r.env())
                    self.wait_for_window()
                    self.settled(what="the window was shown")
                    self.assertFalse(holds_open(self.proc.pid, plate),
                                     "the plate was read before the camera was chosen")
                    self.click(*CAMERA_MENU)
                    # The entry's release reads the plate in the frame that takes it, and that
                    # frame is not presented until the read returns: sent without waiting for frames.
                    self.send("mousemove", str(self.origin[0] + CAMERA_ENTRY[0]), str(self.origin[1] + CAMERA_ENTRY[1]))
                    self.send("mousedown", "1")
                    app_test.xdo(self.r.display, "mouseup", "1")
                    refused = f'Backplate: cannot read "{plate}"'

                    def reading():
                        self.assertNotIn(refused, self.r.log_text(), "the plate was refused")
                        return holds_open(self.proc.pid, plate)
                    self.wait_for("the plate was read", reading)
                    if not CALIBRATE:
                        time.sleep(after)
                    self.stop_while_open(f"{reader} backplate", plate, 0)
                finally:
                    self.r = previous
                    if run is not previous:
                        if run.leak_reports():
                            self.fail(f"{reader}: a run ended with assets still held")
                        run.close()

    def test_a_signal_while_a_vector_field_is_read_ends_the_window_within_two_seconds(self):
        """A Force: Vector Field node added from the graph's menu, its Filename box given an FGA
        file of 12,000,000 vectors: the frame that takes the name reads the file, on the main
        thread or waiting for the worker that reads it. The signal comes while it is read."""
        field = os.path.join(self.r.root, "field.fga")
        fga_of_many_vectors(field, 12000000)
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "4"], check=True,
                       timeout=120)
        self.write_config()
        self.start_logged([project, "--nosplash"], self.r.env())
        self.wait_for_window()
        self.settled(what="the window was shown")
        self.send("mousemove", str(self.origin[0] + ADD_NODE_AT[0]), str(self.origin[1] + ADD_NODE_AT[1]))
        self.send("click", "3")
        self.send("type", "Force: Vector Field")
        self.send("key", "Return")
        self.settled(what="the node was added")
        self.click(*VECTOR_FIELD_FILENAME)
        self.key("ctrl+a")
        self.type_text(field)
        # The frame that takes the key reads the file and is not presented until the read
        # returns: sent without waiting for frames, the pointer over the window.
        app_test.xdo(self.r.display, "key", "Return")
        self.wait_for("the field was read", lambda: holds_open(self.proc.pid, field))
        self.stop_while_open("FGA vector field", field, 0)

    def test_a_signal_while_an_import_nodes_alembic_mesh_is_read_ends_the_export_within_two_seconds(self):
        """A linked Import node reads an Alembic mesh of a 100 x 100 grid that declares 3,000,000
        samples alternating two stored arrays: the command-line export waits for that read, and
        the signal comes then. The run ends as one cut short, with the stop's reason once."""
        mesh = os.path.join(self.r.root, "grid.abc")
        ogawa_make.alternating_grid_mesh(mesh, 100, 3000000)
        project = os.path.join(self.r.root, "import.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "2",
                        "linked-import", mesh], check=True, timeout=120)
        out = os.path.join(self.r.root, "out")
        self.start_logged([project, "--export-vdb", out, "--nosplash"], self.r.env())
        self.wait_for("the export waited for the read", lambda: WAITS_FOR_IMPORT in self.r.log_text())
        # The log line comes before the worker opens the file; on a busy machine the open may
        # come a while later, so the signal waits for it.
        self.wait_for("the mesh's read was under way", lambda: holds_open(self.proc.pid, mesh) or CALIBRATE)
        self.assertNotIn(IMPORTS_READ, self.r.log_text(), "the read ended before the signal")
        stopped = self.stop_while_open("Alembic mesh", mesh, 1)
        if stopped is None:
            return
        log, err = stopped
        self.assertEqual(err.count(STOPPED), 1, err[-4000:])
        self.assertNotIn(IMPORTS_READ, log, "the read ended before the signal")
        self.assertFalse(os.path.exists(os.path.join(out, "ExportVdb_0")), "a frame was written")


if __name__ == "__main__":
    app_test.main()
