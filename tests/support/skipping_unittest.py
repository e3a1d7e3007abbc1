"""Runs unittest names as `python3 -m unittest -v` does, but ends with SKIPPED when every test
that was to run skipped itself (no root, no FUSE, no accessibility bus), so that ctest shows the
entry as skipped rather than passed. A run where some tests ran and others skipped passes.

    skipping_unittest.py NAMES...      (modules are found in the working folder)"""

import os
import sys
import unittest

SKIPPED = 77  # the entries' SKIP_RETURN_CODE


def main(names):
    result = unittest.main(module=None, argv=[sys.argv[0], "-v", *names], exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # A test skipped as a whole, not one of its subtests; a class skipped in setUpClass counts
    # among the skips without counting as run.
    whole = {test.id() for test, _ in result.skipped
             if not isinstance(test, unittest.case._SubTest)}
    sys.exit(SKIPPED if result.skipped and result.testsRun <= len(whole) else 0)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.getcwd())
    main(sys.argv[1:])
