#!/usr/bin/python3
"""Runs fault tests against a build.

    run.py --bench PATH/command-bench [unittest names...]

The names are modules (test_kill), classes (test_large.HugeFileTest) or single tests. The typed
names test drives the program through the window tests' X session, which takes the program and
the press recorder from TEXT_ENCRYPTOR and PRESS_RECORDER; PYTHONPATH names tests/window and
tests/support. Ends as skipping_unittest does: skipped when every test skipped itself."""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import faultkit  # noqa: E402
import skipping_unittest  # noqa: E402

parser = argparse.ArgumentParser(add_help=False)
parser.add_argument("--bench", required=True)
known, rest = parser.parse_known_args()
faultkit.COMMAND_BENCH = os.path.abspath(known.bench)
skipping_unittest.main(rest)
