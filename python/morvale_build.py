"""Builds the wheel of the Python package `morvale` with the standard library
alone, so that nothing is fetched and neither setuptools nor the `wheel`
package is needed:

- as the PEP 517 build backend of pyproject.toml, for
  `python3 -m pip install ./python` (a wheel of the Python files, which
  loads the library that MORVALE_LIBRARY names or the system's loader
  finds), `pip install -e` and `pip wheel`;
- as the program that `cmake --install` runs to write the wheel that holds
  the shared library beside the package, which loads it from there:

    python3 morvale_build.py --out DIR --version VERSION --platform TAG
                             --library FILE --library-name NAME
"""

from __future__ import annotations

import argparse
import base64
import hashlib
import io
import os
import re
import sys
import tarfile
import zipfile
from typing import Iterable, Optional

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = "morvale"
# Written into every archive, so that the same files give the same bytes.
_EPOCH = (1980, 1, 1, 0, 0, 0)


def _project() -> dict[str, str]:
    """The [project] table's strings of pyproject.toml."""
    with open(os.path.join(HERE, "pyproject.toml"), "rb") as file:
        text = file.read().decode("utf-8")
    try:
        import tomllib  # Python 3.11 on
        return {k: v for k, v in tomllib.loads(text)["project"].items() if isinstance(v, str)}
    except ImportError:
        # Earlier Pythons: the table's `key = "value"` lines, which is all
        # this pyproject.toml holds there.
        table = text.split("[project]", 1)[1].split("\n[", 1)[0]
        return dict(re.findall(r'^(\S+)\s*=\s*"([^"]*)"\s*$', table, re.M))


def _package_files() -> list[str]:
    """The package's files, relative to HERE, in a fixed order."""
    directory = os.path.join(HERE, PACKAGE)
    names = [name for name in os.listdir(directory)
             if (name.endswith(".py") or name == "py.typed") and name != "_library_path.py"]
    return [f"{PACKAGE}/{name}" for name in sorted(names)]


def _metadata(version: str) -> str:
    project = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}",
             f"Summary: {project.get('description', '')}"]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    return "\n".join(lines) + "\n"


def _wheel_info(tag: str) -> str:
    pure = tag.endswith("-any")
    return (f"Wheel-Version: 1.0\nGenerator: {PACKAGE} morvale_build.py\n"
            f"Root-Is-Purelib: {'true' if pure else 'false'}\nTag: {tag}\n")


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def _write(directory: str, version: str, tag: str,
           files: Iterable[tuple[str, bytes, int]]) -> str:
    """Writes morvale-VERSION-TAG.whl into `directory` from `files` (name in
    the wheel, bytes, mode) and the .dist-info; returns the file's name."""
    dist_info = f"{PACKAGE}-{version}.dist-info"
    entries = list(files)
    entries.append((f"{dist_info}/METADATA", _metadata(version).encode(), 0o644))
    entries.append((f"{dist_info}/WHEEL", _wheel_info(tag).encode(), 0o644))
    record = "".join(_record_line(name, data) for name, data, _ in entries)
    entries.append((f"{dist_info}/RECORD", (record + f"{dist_info}/RECORD,,\n").encode(), 0o644))

    filename = f"{PACKAGE}-{version}-{tag}.whl"
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, filename)
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, _EPOCH)
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    os.replace(path + ".part", path)
    return filename


def write_wheel(directory: str, version: str, tag: str,
                extra: Iterable[tuple[str, bytes, int]] = ()) -> str:
    """The wheel of the package's files and `extra` ones."""
    files = []
    for name in _package_files():
        with open(os.path.join(HERE, name), "rb") as file:
            files.append((name, file.read(), 0o644))
    return _write(directory, version, tag, files + list(extra))


# ---- PEP 517 and PEP 660 ----

def get_requires_for_build_wheel(config_settings: Optional[dict] = None) -> list[str]:
    return []


get_requires_for_build_sdist = get_requires_for_build_wheel
get_requires_for_build_editable = get_requires_for_build_wheel


def prepare_metadata_for_build_wheel(metadata_directory: str,
                                     config_settings: Optional[dict] = None) -> str:
    version = _project()["version"]
    dist_info = f"{PACKAGE}-{version}.dist-info"
    os.makedirs(os.path.join(metadata_directory, dist_info), exist_ok=True)
    for name, text in (("METADATA", _metadata(version)), ("WHEEL", _wheel_info("py3-none-any"))):
        with open(os.path.join(metadata_directory, dist_info, name), "w", encoding="utf-8") as f:
            f.write(text)
    return dist_info


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory: str, config_settings: Optional[dict] = None,
                metadata_directory: Optional[str] = None) -> str:
    return write_wheel(wheel_directory, _project()["version"], "py3-none-any")


def build_editable(wheel_directory: str, config_settings: Optional[dict] = None,
                   metadata_directory: Optional[str] = None) -> str:
    """A wheel of a .pth file that puts this directory on the path, so that
    the package is imported from the sources."""
    return _write(wheel_directory, _project()["version"], "py3-none-any",
                  [(f"{PACKAGE}_sources.pth", (HERE + "\n").encode(), 0o644)])


def build_sdist(sdist_directory: str, config_settings: Optional[dict] = None) -> str:
    version = _project()["version"]
    base = f"{PACKAGE}-{version}"
    filename = f"{base}.tar.gz"
    files = ["pyproject.toml", "morvale_build.py"] + _package_files()
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        def add(name: str, data: bytes) -> None:
            info = tarfile.TarInfo(f"{base}/{name}")
            info.size, info.mode, info.mtime = len(data), 0o644, 315532800
            sdist.addfile(info, io.BytesIO(data))
        for name in files:
            with open(os.path.join(HERE, name), "rb") as file:
                add(name, file.read())
        add("PKG-INFO", _metadata(version).encode())
    return filename


# ---- cmake --install ----

def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description="Writes the wheel that holds the shared library.")
    parser.add_argument("--out", required=True, help="the directory the wheel goes to")
    parser.add_argument("--version", required=True)
    parser.add_argument("--platform", required=True, help="the platform tag, such as linux_x86_64")
    parser.add_argument("--library", required=True, help="the shared library's file")
    parser.add_argument("--library-name", required=True, help="its name beside the package")
    options = parser.parse_args(argv)
    with open(options.library, "rb") as file:
        library = file.read()
    name = write_wheel(options.out, options.version, f"py3-none-{options.platform}",
                       [(f"{PACKAGE}/{options.library_name}", library, 0o755)])
    print(os.path.join(options.out, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
