#!/usr/bin/python3
"""Runs fault tests against a build.

    run.py --bench PATH/command-bench --program PATH/text-encryptor [unittest names...]

The names are modules (test_kill), classes (test_large.HugeFileTest) or single tests."""

import argparse
import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import faultkit  # noqa: E402

parser = argparse.ArgumentParser(add_help=False)
parser.add_argument("--bench", required=True)
parser.add_argument("--program", required=True)
known, rest = parser.parse_known_args()
faultkit.COMMAND_BENCH = os.path.abspath(known.bench)
faultkit.PROGRAM = os.path.abspath(known.program)
unittest.main(module=None, argv=[sys.argv[0], "-v", *rest])
