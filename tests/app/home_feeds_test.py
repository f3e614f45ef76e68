#!/usr/bin/env python3
"""The home screen's video feeds in the running program under Xvfb, against a loopback HTTPS
server whose certificate comes from a test authority made here with openssl and named by the
program's CA-file setting: cards from a good list with their stills fetched through the "net"
mount, a failed feed, and no request at all while no host is set."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile

import app_test
from app_test import STRIP_H
from home_screen_test import near, replace_text

HERE = os.path.dirname(os.path.abspath(__file__))
FEED_SERVER = os.path.join(HERE, "..", "kui", "home_screen", "feed_server.py")

# The navigation column's section tabs (window pixels, scale 1).
NAV_X = 120
TAB_Y = {"Home": 184, "Learn": 224, "Presets": 264, "My Projects": 304}
# The content column below the strip, and its middle, where the empty-state indicator sits.
CONTENT = (320, STRIP_H + 20, 1690, 860)
MIDDLE = (940, 440, 1060, 480)
# The navigation column's tabs, and the Learn section's search box.
TABS = (20, 160, 270, 320)
SEARCH = (1478, 79)
# The stills the server gives the two videos of its good list (feed_server.py).
FIRST_STILL, SECOND_STILL = (200, 40, 40), (40, 60, 200)
CHANNEL = "/good/meta/channel_videos.json"
TUTORIALS = "/good/meta/fumoraxy/tutorial_videos.json"
STILLS = ("/vi/abc_DEF-12/hqdefault.jpg", "/vi/XYZ/hqdefault.jpg")


def make_certificates(folder):
    """A test authority and a certificate for 127.0.0.1 that it signed."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    p = lambda name: os.path.join(folder, name)
    with open(p("server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    run("req", "-x509", *ec, "-keyout", p("ca.key"), "-out", p("ca.pem"), "-subj", "/CN=Test Authority", "-days", "1")
    run("req", *ec, "-keyout", p("key.pem"), "-out", p("server.csr"), "-subj", "/CN=127.0.0.1")
    run("x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"), "-CAcreateserial",
        "-out", p("cert.pem"), "-days", "1", "-extfile", p("server.ext"))
    return p("ca.pem")


class Home_Feeds_Test(app_test.Window_Case):
    def setUp(self):
        super().setUp()
        # Outside the run's folder, so it outlives a restarted run.
        self.tls = tempfile.mkdtemp(prefix="fumoraxy-tls-")
        self.ca = make_certificates(self.tls)
        self.server = subprocess.Popen(["python3", FEED_SERVER, self.tls, os.path.join(self.tls, "cert.pem"),
                                        os.path.join(self.tls, "key.pem")], stdout=subprocess.PIPE, text=True)
        line = self.server.stdout.readline().split()
        self.assertEqual(line[:1], ["PORT"], "the feed server did not start")
        self.port = int(line[1])

    def tearDown(self):
        self.server.kill()
        self.server.communicate()
        shutil.rmtree(self.tls, ignore_errors=True)
        super().tearDown()

    def hits(self):
        path = os.path.join(self.tls, "hits")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().split()

    def wait_for_hits(self, paths, timeout=120):
        end = time.time() + timeout
        while time.time() < end and not all(p in self.hits() for p in paths):
            time.sleep(0.5)
        return all(p in self.hits() for p in paths)

    def open_home(self, config):
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nversion = 1.2.3\nplay_on_load = false\n" + config)
        self.proc = self.r.start(["--nosplash"])
        return self.wait_for_window()

    def has_colour(self, shot, colour):
        x0, y0, x1, y1 = self.box(CONTENT)
        return any(near(shot.px(x, y), colour) for y in range(y0, y1, 4) for x in range(x0, x1, 4))

    def test_cards_of_a_good_feed_with_their_stills(self):
        self.open_home(f"home_feed_host = 127.0.0.1:{self.port}/good\nhome_still_host = 127.0.0.1:{self.port}\n"
                       f"home_video_hosts = video.test\nnetwork_ca_file = {self.ca}\n")
        self.assertTrue(self.wait_for_hits([CHANNEL, *STILLS]), self.hits())
        home = self.settled_shot("feeds_home")
        self.assertTrue(self.has_colour(home, FIRST_STILL) and self.has_colour(home, SECOND_STILL),
                        "the stills are not drawn")
        both = lambda s: self.has_colour(s, FIRST_STILL) and self.has_colour(s, SECOND_STILL)
        # Learn asks for the tutorial list; the same two videos come back.
        learn = self.click_and_shot((NAV_X, TAB_Y["Learn"]), "feeds_learn")
        self.assertTrue(self.wait_for_hits([TUTORIALS]), self.hits())
        learn = self.settled_shot("feeds_learn")
        self.assertTrue(both(learn), "the Learn cards are not drawn")
        # The search (taken with Return) matches the titles the list gave each card: one word of
        # each title keeps only that card, and its still.
        first = self.act_and_shot(lambda: replace_text(self, SEARCH, "quoted"), "feeds_search_first")
        self.assertTrue(self.has_colour(first, FIRST_STILL) and not self.has_colour(first, SECOND_STILL),
                        "searching \"quoted\" does not keep only the first video")
        learn = self.act_and_shot(lambda: replace_text(self, SEARCH, "second"), "feeds_search_second")
        self.assertTrue(self.has_colour(learn, SECOND_STILL) and not self.has_colour(learn, FIRST_STILL),
                        "searching \"second\" does not keep only the second video")
        self.assertTrue(self.running_after(1), "the program ended")
        code, err = self.quit_answering(learn, answer=None)
        self.assertEqual(code, 0, err[-3000:])

    def test_the_next_run_draws_the_stills_from_its_cache(self):
        """The stills are stored in the network cache (the server keeps them fresh for a day): the
        next run on the same HOME asks for the feed again and for no still, and draws both."""
        config = (f"home_feed_host = 127.0.0.1:{self.port}/good\nhome_still_host = 127.0.0.1:{self.port}\n"
                  f"home_video_hosts = video.test\nnetwork_ca_file = {self.ca}\n")
        self.open_home(config)
        self.assertTrue(self.wait_for_hits([CHANNEL, *STILLS]), self.hits())
        first = self.settled_shot("cached_stills_first")
        code, err = self.quit_answering(first, answer=None)
        self.assertEqual(code, 0, err[-3000:])
        with zipfile.ZipFile(app_test.network_cache(self.r.home)) as z:
            self.assertEqual(len(z.namelist()), 2 * len(STILLS) + 1, z.namelist())
        self.open_home(config)
        end = time.time() + 120
        while time.time() < end and self.hits().count(CHANNEL) < 2:
            time.sleep(0.5)
        self.assertEqual(self.hits().count(CHANNEL), 2, self.hits())
        second = self.settled_shot("cached_stills_second")
        self.assertTrue(self.has_colour(second, FIRST_STILL) and self.has_colour(second, SECOND_STILL),
                        "the stills are not drawn from the cache")
        self.assertEqual([self.hits().count(still) for still in STILLS], [1] * len(STILLS), self.hits())
        code, err = self.quit_answering(second, answer=None)
        self.assertEqual(code, 0, err[-3000:])

    def busy_indicator_shows(self, name, timeout=60):
        """Whether the empty-state indicator (an animated busy mark in the middle of the content
        column) is drawn once the program has settled."""
        middle = self.box(MIDDLE)
        s = self.settled_shot(name)
        return len(s.colours(*middle)) > 1, s

    def test_a_failed_feed_leaves_an_empty_home_and_the_program_running(self):
        # (case, CA-file line, the warning's reason, what the server saw): a status other than
        # 200, and a good list from a server that only the unnamed test authority vouches for.
        cases = [("status-500", True, "status 500", ["/status-500/meta/channel_videos.json"]),
                 ("good", False, "(curl 60)", [])]
        for case, trusted, reason, hits in cases:
            with self.subTest(case=case, trusted=trusted):
                if case != cases[0][0]:
                    self.restart_run()
                ca = f"network_ca_file = {self.ca}\n" if trusted else ""
                self.open_home(f"home_feed_host = 127.0.0.1:{self.port}/{case}\nhome_still_host = 127.0.0.1:{self.port}\n" + ca)
                warning = f"Home screen feed https://127.0.0.1:{self.port}/{case}/meta/channel_videos.json: "
                self.assertTrue(app_test.wait_for_log(self.r, warning, 120), self.r.log_text()[-2000:])
                shown, home = self.busy_indicator_shows(f"failed_{case}")
                self.assertTrue(shown, "no empty-state indicator on a home with nothing listed")
                self.assertTrue(self.running_after(2), "the program ended")
                lines = [line for line in self.r.log_text().splitlines() if warning in line]
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(reason, lines[0])
                self.assertEqual(self.hits(), hits)
                code, err = self.quit_answering(home, answer=None)
                self.assertEqual(code, 0, err[-3000:])

    def restart_run(self):
        """A fresh program folder, HOME and display for the next run of the same test; the
        server and its log of requests are kept, the log emptied."""
        self.r.close()
        self.r = app_test.Run()
        if os.path.exists(os.path.join(self.tls, "hits")):
            os.remove(os.path.join(self.tls, "hits"))

    def test_no_host_means_no_request(self):
        self.open_home(f"home_video_hosts = 127.0.0.1\nnetwork_ca_file = {self.ca}\n")
        shown, home = self.busy_indicator_shows("offline_home")
        self.assertTrue(shown, "no empty-state indicator on Home")
        learn = self.click_and_shot((NAV_X, TAB_Y["Learn"]), "offline_learn")
        shown, learn = self.busy_indicator_shows("offline_learn")
        self.assertTrue(shown, "no empty-state indicator on Learn")
        self.assertTrue(self.running_after(2), "the program ended")
        self.assertEqual(self.hits(), [])
        self.assertNotIn("Home screen feed", self.r.log_text())
        code, err = self.quit_answering(learn, answer=None)
        self.assertEqual(code, 0, err[-3000:])


if __name__ == "__main__":
    app_test.main()
