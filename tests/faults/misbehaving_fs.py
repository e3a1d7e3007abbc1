#!/usr/bin/python3
"""A FUSE file system over a folder that passes every call through to the folder beneath, except
where it is told to misbehave, the way some network and device file systems do. Runs in the
foreground until it is unmounted.

    misbehaving_fs.py [--reads-end-at BYTES] BENEATH MOUNTPOINT

--reads-end-at BYTES   a read at or past BYTES of a file finds its end there, whatever the size
                       the file reports"""

import argparse
import errno
import os

try:
    import fusepy as fuse  # Debian's name for the module
except ImportError:
    import fuse


class PassThrough(fuse.Operations):
    def __init__(self, beneath, reads_end_at):
        self.beneath = beneath
        self.reads_end_at = reads_end_at

    def _path(self, path):
        return os.path.join(self.beneath, path.lstrip("/"))

    def _own(self, path):
        """What a caller makes is the caller's, as on a disk."""
        uid, gid, _ = fuse.fuse_get_context()
        os.lchown(path, uid, gid)

    def getattr(self, path, fh=None):
        status = os.fstat(fh) if fh is not None else os.lstat(self._path(path))
        return {key: getattr(status, key) for key in (
            "st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime",
            "st_ctime", "st_ino")}

    def access(self, path, mode):
        if not os.access(self._path(path), mode):
            raise fuse.FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def readlink(self, path):
        return os.readlink(self._path(path))

    def statfs(self, path):
        status = os.statvfs(self._path(path))
        return {key: getattr(status, key) for key in (
            "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
            "f_flag", "f_frsize", "f_namemax")}

    def chmod(self, path, mode):
        os.chmod(self._path(path), mode)

    def chown(self, path, uid, gid):
        os.lchown(self._path(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self._path(path), times, follow_symlinks=False)

    def mkdir(self, path, mode):
        os.mkdir(self._path(path), mode)
        self._own(self._path(path))

    def rmdir(self, path):
        os.rmdir(self._path(path))

    def unlink(self, path):
        os.unlink(self._path(path))

    def symlink(self, target, source):
        os.symlink(source, self._path(target))
        self._own(self._path(target))

    def link(self, target, source):
        os.link(self._path(source), self._path(target))

    def rename(self, old, new):
        os.rename(self._path(old), self._path(new))

    def open(self, path, flags):
        return os.open(self._path(path), flags)

    def create(self, path, mode, fi=None):
        fd = os.open(self._path(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)
        self._own(self._path(path))
        return fd

    def read(self, path, size, offset, fh):
        if self.reads_end_at is not None:
            size = max(0, min(size, self.reads_end_at - offset))
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self._path(path), length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        (os.fdatasync if datasync else os.fsync)(fh)

    def release(self, path, fh):
        os.close(fh)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reads-end-at", type=int)
    parser.add_argument("beneath")
    parser.add_argument("mountpoint")
    args = parser.parse_args()
    fuse.FUSE(PassThrough(os.path.abspath(args.beneath), args.reads_end_at), args.mountpoint,
              foreground=True, allow_other=True, default_permissions=True, use_ino=True,
              big_writes=True, fsname="misbehaving_fs")


if __name__ == "__main__":
    main()
