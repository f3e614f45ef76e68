#!/usr/bin/env python3
"""The build's one-definition check on a fixture: two files that define one record, with the
compiler and the flags of the FUMO_ODR_CHECK build (passed by CTest). A second layout under the
same name must fail the link and name the record; the same layout, and a same-named record
inside an anonymous namespace, must link."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CXX = os.environ["FUMO_CXX"]
FLAGS = os.environ["FUMO_ODR_FLAGS"].split()


def link(layout, out_dir):
    out = os.path.join(out_dir, f"record_{layout}")
    r = subprocess.run([CXX, "-std=c++20", "-O0", *FLAGS, f"-DRECORD_B_LAYOUT={layout}",
                        os.path.join(HERE, "record_a.cpp"), os.path.join(HERE, "record_b.cpp"), "-o", out],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    return r.returncode, r.stdout


class Odr_Check_Test(unittest.TestCase):
    def test_layouts(self):
        cases = [
            # (layout of record_b.cpp, whether the link fails)
            (0, False),
            (1, True),
            (2, False),
        ]
        with tempfile.TemporaryDirectory() as d:
            for layout, fails in cases:
                with self.subTest(layout=layout):
                    code, text = link(layout, d)
                    if fails:
                        self.assertNotEqual(code, 0, text)
                        self.assertIn("type 'struct Record' violates the C++ One Definition Rule",
                                      text.replace("\u2018", "'").replace("\u2019", "'"))
                    else:
                        self.assertEqual(code, 0, text)


if __name__ == "__main__":
    unittest.main()
