"""Fixtures of the Python package's tests: the installed program, the test
keys, and small packages built through the package itself. The package
under test and the program are the ones an install put in a prefix:
PYTHONPATH names the package's directory, MORVALE_PROGRAM the program and
MORVALE_TEST_DATA the directory of the test keys."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path
from typing import Sequence

import pytest

import morvale

# Three resources: a name, bytes, ClassObjectTypeNode and Flag each.
RESOURCES = [
    ("readme.txt", b"Read me first.\n", 0x1, 0),
    ("ui/menu.txt", b"Start\nQuit\n", 0xA2, 1),
    ("levels/one/empty.dat", b"", 0x10005, 9),
]


@pytest.fixture(scope="session")
def program() -> Path:
    return Path(os.environ["MORVALE_PROGRAM"])


@pytest.fixture(scope="session")
def test_data() -> Path:
    return Path(os.environ["MORVALE_TEST_DATA"])


@pytest.fixture(scope="session")
def signing_keys(test_data: Path) -> morvale.Keys:
    return morvale.Keys.load(signing_key=test_data / "test-signing-key.pem")


def run(program: Path, *args: str, cwd: Path) -> tuple[int, bytes]:
    """The program's exit code and standard output."""
    done = subprocess.run([str(program), *args], cwd=cwd, stdout=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, check=False)
    return done.returncode, done.stdout


def builder_of(resources: Sequence[tuple[str, bytes, int, int]] = RESOURCES) -> morvale.Builder:
    builder = morvale.Builder()
    for name, data, node, flag in resources:
        builder.add(name, data, node, flag)
    return builder


@pytest.fixture
def package_files(tmp_path: Path) -> tuple[Path, Path]:
    """pack.toc and pack.data of RESOURCES in tmp_path, unsigned."""
    toc, data = tmp_path / "pack.toc", tmp_path / "pack.data"
    builder_of().write(toc, data)
    return toc, data


@pytest.fixture
def package(package_files: tuple[Path, Path]) -> morvale.Package:
    return morvale.Package(*package_files)


def many_resources(count: int, size: int = 1) -> list[tuple[str, bytes, int, int]]:
    return [(f"d{i % 50}/r{i}.bin", bytes([i % 251]) * size, i, i % 10) for i in range(count)]
