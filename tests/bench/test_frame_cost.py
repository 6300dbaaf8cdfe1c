#!/usr/bin/env python3
"""The callgrind reading of frame_cost.py, on a small profile written here."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import frame_cost  # noqa: E402

# Files and functions are numbered apart, so (1) names one of each; an inlined
# file (fi/fe) takes the lines until the next function; a call's line carries
# the callee's inclusive cost, which is not the caller's own; positions may be
# relative (+n, -n) or the same again (*).
PROFILE = """# callgrind format
version: 1
positions: line
events: Ir
summary: 1000

ob=(1) /bin/prog
fl=(1) /work/a/src/runtime/yield.cpp
fn=(1) runtime_should_yield_slow
10 100
+2 50
fi=(2) /work/a/src/armv4t/arm_rules.h
53 30
fe=(1)
* 5
cfl=(1)
cfn=(2) corvane::rt::(anonymous namespace)::refresh_attention()
calls=7 20
13 700
fn=(2)
20 40
-1 2
"""


class SelfCosts(unittest.TestCase):
    def setUp(self):
        fd, self.path = tempfile.mkstemp(suffix=".callgrind")
        with os.fdopen(fd, "w") as f:
            f.write(PROFILE)

    def tearDown(self):
        os.remove(self.path)

    def test_own_costs_by_function_and_line_and_calls(self):
        by_function, by_line, calls = frame_cost.self_costs(self.path)
        yield_cpp = "/work/a/src/runtime/yield.cpp"
        self.assertEqual(by_function[(yield_cpp, "runtime_should_yield_slow")], 185)
        self.assertEqual(by_function[(yield_cpp, "corvane::rt::(anonymous namespace)::refresh_attention()")], 42)
        self.assertEqual(by_line[(yield_cpp, 10)], 100)
        self.assertEqual(by_line[(yield_cpp, 12)], 50)
        self.assertEqual(by_line[("/work/a/src/armv4t/arm_rules.h", 53)], 30)
        # "*" stays on line 53, back in the function's own file.
        self.assertEqual(by_line[(yield_cpp, 53)], 5)
        self.assertEqual(by_line[(yield_cpp, 13)], 0)
        self.assertEqual(by_line[(yield_cpp, 20)], 40)
        self.assertEqual(by_line[(yield_cpp, 19)], 2)
        self.assertEqual(calls["corvane::rt::(anonymous namespace)::refresh_attention()"], 7)


class Names(unittest.TestCase):
    def test_short_function(self):
        cases = [
            ("void gba::ppu_detail::(anonymous namespace)::compose<false, 1>(int, int) [clone .isra.0]",
             "gba::ppu_detail::{anon}::compose"),
            ("kz_tfunc_08000508'2", "kz_tfunc_08000508'2"),
            ("corvane::rt::(anonymous namespace)::cached_next_event()", "corvane::rt::{anon}::cached_next_event"),
        ]
        for name, short in cases:
            self.assertEqual(frame_cost.short_function(name), short)

    def test_short_path(self):
        self.assertEqual(frame_cost.short_path("/work/wt/x/build/../src/runtime/yield.cpp"), "src/runtime/yield.cpp")
        self.assertEqual(frame_cost.short_path("/b/generated/translation/t/cart/u.c"), "generated/translation/t/cart/u.c")
        self.assertEqual(frame_cost.short_path("???"), "???")


if __name__ == "__main__":
    unittest.main()
