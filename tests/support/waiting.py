"""Waiting for an event a test is not told of: polled, with a deadline."""

import time


def wait_until(condition, what, timeout, pause):
    """Polls until condition() answers something true, every `pause` seconds for `timeout`
    seconds at most, and answers it."""
    deadline = time.monotonic() + timeout
    while not (answer := condition()):
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(pause)
    return answer
