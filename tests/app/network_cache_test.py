#!/usr/bin/env python3
"""Black-box tests of the network response cache ("net-cache.zip" under the HOME) with the real
program: command-line exports whose Import node reads a mesh from a local HTTP server that
answers with "Cache-Control: max-age=86400". A second run on the same HOME within the max-age
makes no request and imports the mesh from the cache; a body in the cache before a run is there
after it; four runs at once that fetch distinct meshes leave every body and index record; adding
one body beside a large cache writes the cache once. The archive is read back with Python's
zipfile and unzip, independently of the program's own reader."""
import os
import shutil
import struct
import subprocess
import sys
import threading
import zipfile

import app_test
from app_test import App_Case

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "context", "fixtures")
MESHES = ["cube", "shapes", "instanced", "uv_colors"]
# A folder served over plain HTTP, every answer fresh for a day; each request is one line on
# standard error, the port the first line on standard output.
SERVER = r"""
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("Cache-Control", "max-age=86400")
        super().end_headers()
    def log_message(self, fmt, *args):
        sys.stderr.write("REQUEST %s\n" % self.path)
        sys.stderr.flush()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
print(server.server_address[1], flush=True)
server.serve_forever()
"""


def url_key(path):
    """The cache's key of a path: four 32-bit lanes from 5381, byte i updating lane i mod 4 as
    lane * 33 + byte; the entry's name is the 128-bit number in lower-case hexadecimal."""
    lanes = [5381] * 4
    for i, b in enumerate(path.encode()):
        lanes[i % 4] = (lanes[i % 4] * 33 + b) & 0xFFFFFFFF
    return "%x" % (lanes[0] | lanes[1] << 32 | lanes[2] << 64 | lanes[3] << 96)


def index_records(z):
    """The records of the archive's index ".metadata": entry name -> (max-age, flags)."""
    data = z.read(".metadata")
    version, count = struct.unpack("<II", data[:8])
    assert version == 1 and len(data) == 8 + 32 * count, (version, count, len(data))
    records = {}
    for i in range(count):
        lo, hi, _time, max_age, flags = struct.unpack("<QQqII", data[8 + 32 * i:40 + 32 * i])
        records["%x" % (lo | hi << 64)] = (max_age, flags)
    return records


class Network_Cache_Test(App_Case):
    def setUp(self):
        super().setUp()
        self.served = os.path.join(self.r.root, "served")
        os.makedirs(self.served)
        for name in MESHES:
            shutil.copy(os.path.join(FIXTURES, name + ".fbx"), self.served)
        self.server = subprocess.Popen([sys.executable, "-c", SERVER, self.served], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True)
        self.port = int(self.server.stdout.readline())
        self.requests = []
        self.reader = threading.Thread(target=self.read_requests, daemon=True)
        self.reader.start()
        self.cache = app_test.network_cache(self.r.home)

    def read_requests(self):
        for line in self.server.stderr:
            if line.startswith("REQUEST "):
                self.requests.append(line.split()[1])

    def tearDown(self):
        self.stop_server()
        super().tearDown()

    def stop_server(self):
        if self.server.poll() is None:
            self.server.terminate()
            self.server.wait(timeout=60)
            self.reader.join(timeout=60)
            self.server.stdout.close()
            self.server.stderr.close()

    def url(self, mesh):
        return f"http://127.0.0.1:{self.port}/{mesh}.fbx"

    def project(self, mesh):
        path = os.path.join(self.r.root, mesh + ".fumo")
        if not os.path.exists(path):
            subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", path, "voxels", "16", "16", "16", "frames", "2",
                            "import", "net://" + self.url(mesh)], check=True, timeout=120)
        return path

    def export_args(self, mesh, out):
        return [self.project(mesh), "--export-all", os.path.join(self.r.root, out), "--nosplash"]

    def export(self, mesh, out):
        """A command-line export of the mesh's project: its standard error, after checking that it
        ended well and imported the mesh (an Import node that reads nothing warns)."""
        r = self.r.run(self.export_args(mesh, out), timeout=900)
        self.assertEqual(r.returncode, 0, r.stderr[-4000:])
        self.assertNotIn("Import node", r.stderr, r.stderr[-4000:])
        return r.stderr

    def check_cache(self, meshes, what):
        """The archive passes unzip's test; it holds each mesh's body as served, the address it was
        fetched for beside it, and an index record for it that stays fresh for a day; every record
        names a body that is there; no working copy is left."""
        t = subprocess.run(["unzip", "-t", self.cache], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=120)
        self.assertEqual(t.returncode, 0, what + ": " + t.stdout)
        with zipfile.ZipFile(self.cache) as z:
            names = z.namelist()
            records = index_records(z)
            for mesh in meshes:
                key = url_key(self.url(mesh))
                with open(os.path.join(self.served, mesh + ".fbx"), "rb") as f:
                    self.assertEqual(z.read(key), f.read(), f"{what}: the body of {mesh}")
                self.assertEqual(z.read(key + ".url").decode(), self.url(mesh), what)
                self.assertEqual(records.get(key), (86400, 0), f"{what}: the record of {mesh}")
            for key in records:
                self.assertIn(key, names, f"{what}: a record names a body that is not there")
            self.assertEqual(len(names), len(set(names)), f"{what}: a name recorded twice")
        self.assertEqual(app_test.pending_files(self.r.home), [], what)

    def test_a_second_run_within_the_max_age_makes_no_request_and_imports(self):
        """Then a third with the server gone imports from the cache too; a run on a fresh HOME
        without the server says why it has no mesh."""
        self.export("cube", "first")
        self.assertEqual(self.requests, ["/cube.fbx"])
        self.check_cache(["cube"], "after the first run")
        self.export("cube", "second")
        self.assertEqual(self.requests, ["/cube.fbx"], "the second run asked the server again")
        self.check_cache(["cube"], "after the second run")
        self.stop_server()
        self.export("cube", "third")
        self.check_cache(["cube"], "after a run without the server")

        shutil.rmtree(self.r.home)
        os.makedirs(self.r.home)
        r = self.r.run(self.export_args("cube", "fresh"), timeout=900)
        self.assertEqual(r.returncode, 0, r.stderr[-4000:])
        self.assertIn(f"cannot read the file 'net://{self.url('cube')}'", r.stderr)
        self.assertIn("Connection refused", r.stderr, r.stderr[-4000:])

    def test_a_home_that_cannot_be_written_says_once_why_nothing_is_kept(self):
        """A HOME where the program's folder cannot be made (a file stands where a folder must be;
        as root, a read-only mount too): the export imports the fetched mesh all the same, and
        says once, with the system's reason, that it keeps no cache and no log; the next run
        fetches again."""
        cases = [("a file in the way", "Not a directory")]
        if os.geteuid() == 0:
            cases.append(("a read-only mount", "Read-only file system"))
        home = self.r.home
        for name, reason in cases:
            with self.subTest(home=name):
                shutil.rmtree(home)
                os.makedirs(home)
                mounted = False
                if reason == "Not a directory":
                    with open(os.path.join(home, ".local"), "w") as f:
                        f.write("not a folder")
                else:
                    subprocess.run(["mount", "--bind", home, home], check=True, timeout=60)
                    mounted = True
                    subprocess.run(["mount", "-o", "remount,bind,ro", home, home], check=True, timeout=60)
                try:
                    before = len(self.requests)
                    for run in ("first", "second"):
                        err = self.export("cube", name.replace(" ", "_") + "_" + run)
                        folder = os.path.join(home, ".local", "share", "Korvane", "fumoraxy")
                        said = [f"No network cache: cannot open or create {folder}/net-cache.zip: {reason}",
                                f"No log file is kept: cannot write {folder}/logs: {reason}"]
                        for line in said:
                            self.assertEqual(err.count(line), 1, err[-4000:])
                    self.assertEqual(self.requests[before:], ["/cube.fbx"] * 2, "nothing was kept between the runs")
                finally:
                    if mounted:
                        subprocess.run(["umount", home], check=True, timeout=60)

    def test_a_body_in_the_cache_before_a_run_is_there_after_it(self):
        """An archive made by another tool holding the body, its address and an entry of its own,
        but no index: the run fetches the mesh again (no record names the body) and keeps all of
        it; the next run then serves the mesh from the cache."""
        os.makedirs(os.path.dirname(self.cache))
        key = url_key(self.url("cube"))
        with open(os.path.join(self.served, "cube.fbx"), "rb") as f:
            body = f.read()
        with zipfile.ZipFile(self.cache, "w", zipfile.ZIP_STORED) as z:
            z.writestr(key + ".url", self.url("cube"))
            z.writestr(key, body)
            z.writestr("sub/a.txt", b"another tool's entry")
        self.export("cube", "first")
        self.assertEqual(self.requests, ["/cube.fbx"])
        self.check_cache(["cube"], "after the run")
        with zipfile.ZipFile(self.cache) as z:
            self.assertEqual(z.read("sub/a.txt"), b"another tool's entry")
        self.export("cube", "second")
        self.assertEqual(self.requests, ["/cube.fbx"], "the next run asked the server again")

    def test_four_runs_at_once_keep_every_body_and_record(self):
        """Four runs on one HOME, begun together beside a cache of 20 MB, each fetching a mesh of its
        own: after them the archive holds the four bodies and records, and four more runs make no
        request."""
        os.makedirs(os.path.dirname(self.cache))
        with zipfile.ZipFile(self.cache, "w", zipfile.ZIP_STORED) as z:
            z.writestr("padding", bytes(20 << 20))
        procs = [self.r.start(self.export_args(mesh, "together_" + mesh)) for mesh in MESHES]
        for proc in procs:
            _, err = proc.communicate(timeout=900)
            self.assertEqual(proc.returncode, 0, err[-4000:])
            self.assertNotIn("Import node", err, err[-4000:])
        self.assertEqual(sorted(self.requests), sorted(f"/{mesh}.fbx" for mesh in MESHES))
        self.check_cache(MESHES, "after four runs at once")
        for mesh in MESHES:
            self.export(mesh, "again_" + mesh)
        self.assertEqual(len(self.requests), len(MESHES), "a run asked again for a cached mesh")

    def written_by(self, args):
        """The bytes a run of the program hands to write calls (wchar of /proc, counted for the
        shell that waited for it), after checking that it ended well."""
        script = '"$@" >/dev/null 2>&1; status=$?; grep "^wchar:" /proc/$$/io; exit $status'
        r = subprocess.run(["sh", "-c", script, "sh", self.r.program, *args], env=self.r.env(), cwd=self.r.root,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=900)
        self.assertEqual(r.returncode, 0, r.stderr[-4000:])
        return int(r.stdout.split()[-1])

    def test_one_body_added_beside_a_large_cache_is_written_once(self):
        """Beside a cache of 150 MB, a run that adds one body writes the cache about once; one that
        serves the body from the cache writes next to nothing."""
        os.makedirs(os.path.dirname(self.cache))
        with zipfile.ZipFile(self.cache, "w", zipfile.ZIP_STORED) as z:
            z.writestr("padding", bytes(150 << 20))
        size = os.path.getsize(self.cache)
        adding = self.written_by(self.export_args("cube", "adding"))
        serving = self.written_by(self.export_args("cube", "serving"))
        self.assertEqual(self.requests, ["/cube.fbx"])
        self.check_cache(["cube"], "after the runs")
        self.assertLess(serving, 8 << 20, "a run that adds nothing wrote beside the cache")
        self.assertGreater(adding - serving, size, "the cache was not written")
        self.assertLess(adding - serving, size * 5 // 4, f"the cache was written more than once ({adding} bytes)")


if __name__ == "__main__":
    app_test.main()
