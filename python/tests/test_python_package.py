"""The Python package against the shared library and program (of the build
tree, or an installed prefix): entries, lookup, reads whole and in part,
streams, the check's defects beside the program's -I, keys and signing,
extraction with selection, progress and cancel (from the callback, a cancel
token and by Ctrl+C), building, round trips through the program, and what
the package checks of the library when it loads, digests and the diff
beside the program's -L --digest and --diff."""

from __future__ import annotations

import dataclasses
import errno
import gc
import io
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time
from pathlib import Path

import pytest

import morvale
from conftest import RESOURCES, builder_of, many_resources, run


# ---- Version and errors ----

def test_version_is_the_programs(program: Path, tmp_path: Path) -> None:
    code, out = run(program, "-V", cwd=tmp_path)
    assert code == 0
    assert f" version: {morvale.version()}.\n".encode() in out
    assert morvale.__version__ == morvale.version()
    assert ".".join(map(str, morvale.version_info())) == morvale.version()


@pytest.mark.parametrize("cls, kind, base", [
    (morvale.IoError, "io", None),
    (morvale.FormatError, "format", None),
    (morvale.CryptoError, "crypto", None),
    (morvale.Cancelled, "cancelled", None),
    (morvale.InvalidArgument, "invalid_argument", ValueError),
    (morvale.OutOfMemory, "out_of_memory", MemoryError),
    (morvale.InternalError, "internal", None),
])
def test_error_classes(cls: type, kind: str, base: type | None) -> None:
    assert issubclass(cls, morvale.Error)
    assert cls.kind == kind
    if base is not None:
        assert issubclass(cls, base)


def test_missing_toc_is_an_io_error_with_the_programs_message(program: Path,
                                                              tmp_path: Path) -> None:
    with pytest.raises(morvale.IoError) as raised:
        morvale.Package(tmp_path / "missing.toc")
    error = raised.value
    assert error.kind == "io"
    assert error.code == errno.ENOENT
    assert error.errno == errno.ENOENT
    _, out = run(program, "-I", f"-T={tmp_path / 'missing.toc'}", cwd=tmp_path)
    assert error.message.encode() == out
    assert str(error) == error.message.rstrip("\n")


def test_missing_data_is_an_io_error(package_files: tuple[Path, Path], tmp_path: Path) -> None:
    with pytest.raises(morvale.IoError):
        morvale.Package(package_files[0], tmp_path / "missing.data")


# ---- Entries, lookup and reads ----

def test_entries(package: morvale.Package) -> None:
    assert len(package) == len(package.entries) == 3
    assert package.has_data and package.record_count == 3 and package.stopped_at == 0
    assert package.walk_messages == []
    offset = 0
    for entry, (name, data, node, flag) in zip(package.entries, RESOURCES):
        assert (entry.name, entry.raw_name, entry.size, entry.node, entry.flag) == (
            name, name.encode(), len(data), node, flag)
        assert entry.offset == offset and entry.refusal is None
        offset += (len(data) + 15) // 16 * 16
    assert [e.ordinal for e in package] == [1, 2, 3]


def test_find(package: morvale.Package) -> None:
    assert package.find("ui/menu.txt") is package.entries[1]
    assert package.find(b"ui/menu.txt") is package.entries[1]
    assert package.find("UI/menu.txt") is None
    assert package.find("ui") is None
    assert package.find("") is None


def test_cleaned_and_raw_names() -> None:
    # A name with a dot segment and one that is not UTF-8: the cleaned name
    # is found, the raw bytes kept, and reads go by either.
    builder = builder_of([("a/./b.txt", b"one", 0, 0), (b"caf\xe9.txt", b"two", 0, 0)])
    package = morvale.Package.from_bytes(*builder.write_to_memory())
    first, second = package.entries
    assert first.name == "a/b.txt" and first.raw_name == b"a/./b.txt"
    assert second.raw_name == b"caf\xe9.txt"
    assert package.find(b"caf\xe9.txt") is second
    assert package.read(b"caf\xe9.txt") == b"two"
    assert package.read("a/b.txt") == b"one"


@pytest.mark.parametrize("patterns, expected", [
    (("*.txt",), ["readme.txt"]),
    (("**.txt",), ["readme.txt", "ui/menu.txt"]),
    (("UI/*",), ["ui/menu.txt"]),
    (("levels\\one\\empty.da?",), ["levels/one/empty.dat"]),
    (("nothing", "**.dat", "readme.txt"), ["readme.txt", "levels/one/empty.dat"]),
    ((), []),
])
def test_select(package: morvale.Package, patterns: tuple[str, ...], expected: list[str]) -> None:
    assert [e.name for e in package.select(*patterns)] == expected


def test_read(package: morvale.Package) -> None:
    for entry, (name, data, _, _) in zip(package.entries, RESOURCES):
        assert package.read(entry) == data
        assert package.read(name) == data
        assert type(package.read(entry)) is bytes
    with pytest.raises(KeyError):
        package.read("missing.txt")


def test_read_into(package: morvale.Package) -> None:
    buffer = bytearray(b"x" * 32)
    assert package.read_into(package.entries[1], buffer) == 11
    assert buffer == b"Start\nQuit\n" + b"x" * 21
    with pytest.raises(morvale.InvalidArgument):
        package.read_into(package.entries[0], bytearray(3))
    with pytest.raises(morvale.InvalidArgument):
        package.read_into(package.entries[0], b"read-only buffer of bytes")


def test_read_fails_without_data_outside_data_and_for_another_packages_entry(
        package_files: tuple[Path, Path], package: morvale.Package) -> None:
    toc_only = morvale.Package(package_files[0])
    assert not toc_only.has_data and toc_only.data_size == 0
    with pytest.raises(morvale.InvalidArgument):
        toc_only.read("readme.txt")
    short = morvale.Package.from_bytes(package_files[0].read_bytes(),
                                       package_files[1].read_bytes()[:20])
    assert short.find("ui/menu.txt").refusal == "outside_data"
    with pytest.raises(morvale.FormatError):
        short.read("ui/menu.txt")
    with pytest.raises(morvale.InvalidArgument):
        short.read(package.entries[0])


def test_data_cut_short_after_opening_is_an_io_error(package_files: tuple[Path, Path]) -> None:
    package = morvale.Package(*package_files)
    with open(package_files[1], "r+b") as data:
        data.truncate(4)
    with pytest.raises(morvale.IoError):
        package.read("ui/menu.txt")


def test_damaged_toc_opens_with_what_can_be_read(package_files: tuple[Path, Path],
                                                 program: Path, tmp_path: Path) -> None:
    toc = bytearray(package_files[0].read_bytes())
    toc[36:40] = (30).to_bytes(4, "little")  # the record array ends inside the second record
    damaged = tmp_path / "damaged.toc"
    damaged.write_bytes(toc)
    package = morvale.Package(damaged)
    assert [e.name for e in package] == ["readme.txt"]
    assert package.stopped_at == 2
    _, out = run(program, "-L", f"-T={damaged}", cwd=tmp_path)
    for message in package.walk_messages:
        assert message.encode() in out


def test_closed_package_refuses_reads(package: morvale.Package) -> None:
    entry = package.entries[0]
    with package:
        assert package.read(entry) == RESOURCES[0][1]
    with pytest.raises(morvale.InvalidArgument):
        package.read(entry)


def test_listing_is_the_programs(package_files: tuple[Path, Path], program: Path,
                                 tmp_path: Path) -> None:
    package = morvale.Package(*package_files)
    toc, data = package_files
    _, out = run(program, "-L", f"-T={toc}", f"-D={data}", cwd=tmp_path)
    assert package.listing().encode() == out
    _, out = run(program, "-L", "-O=ui/*", f"-T={toc}", f"-D={data}", cwd=tmp_path)
    assert package.listing(only="ui/*").encode() == out


# ---- The integrity check ----

def test_unsigned_package_fails_the_signature_checks_only(package: morvale.Package) -> None:
    report = package.verify()
    assert report.outcome == "invalid" and not report.valid
    assert [(d.check, d.chunk, d.record, d.hash_type_d) for d in report] == [
        ("signature1", None, None, None), ("signature2", None, None, None)]
    assert report[0].message == (
        "VerifyResourcePackage error TOC resource package EncryptionSignature1 is invalid.\n")
    ignored = package.verify(check_signatures=False)
    assert ignored.valid and ignored == []


def _damaged(toc: bytes, offset: int, value: int) -> bytes:
    out = bytearray(toc)
    out[offset] = value
    return bytes(out)


# A damaged byte of the TOC, the defect it gives, and its chunk and record.
DAMAGES = [
    ("digest of chunk 0", 44, 0xAA, "chunk_digest_incorrect", 0, None),
    ("padding of HashTypeA 0", 44 + 20, 1, "hash_type_a_padding", 0, None),
    ("ItemB of chunk 0", 44 + 32, 1, "item_b_not_zero", 0, None),
    ("Flag of record 2", 44 + 64 + 19 + 10 + 18, 12, "record_flag", None, 2),
    ("magic", 0, ord("x"), "toc_magic", None, None),
]


@pytest.mark.parametrize("label, offset, value, check, chunk, record", DAMAGES,
                         ids=[d[0] for d in DAMAGES])
def test_defects_are_the_programs_messages(package_files: tuple[Path, Path], program: Path,
                                           tmp_path: Path, label: str, offset: int, value: int,
                                           check: str, chunk: int | None,
                                           record: int | None) -> None:
    toc = tmp_path / "damaged.toc"
    toc.write_bytes(_damaged(package_files[0].read_bytes(), offset, value))
    report = morvale.Package(toc, package_files[1]).verify(check_signatures=False, jobs=2)
    assert (report[0].check, report[0].chunk, report[0].record) == (check, chunk, record)
    code, out = run(program, "-I", "-IES", f"-T={toc}", f"-D={package_files[1]}", cwd=tmp_path)
    assert code == 1
    assert "".join(d.message for d in report).encode() == out
    if check == "toc_magic":
        assert report.outcome == "could_not_check"


def test_verify_progress_and_cancel(package: morvale.Package) -> None:
    seen: list[morvale.Progress] = []
    package.verify(progress=seen.append)
    assert seen and seen[-1].records_done == seen[-1].records_total
    assert {p.activity for p in seen} == {"Verifying chunks"}
    with pytest.raises(morvale.Cancelled):
        package.verify(progress=lambda p: False)


# ---- Keys and signing ----

def test_signed_package_is_valid_under_its_key(signing_keys: morvale.Keys, tmp_path: Path,
                                               program: Path, test_data: Path) -> None:
    assert signing_keys.signs
    toc, data = tmp_path / "signed.toc", tmp_path / "signed.data"
    builder_of().write(toc, data, keys=signing_keys)
    assert morvale.Package(toc, data).verify().valid
    assert run(program, "-I", f"-T={toc}", f"-D={data}", cwd=tmp_path) == (0, b"")

    other = morvale.Keys.load(test_data / "other-keys.txt")
    assert not other.signs
    assert other.salt != signing_keys.salt and len(other.modulus) == 128
    assert other.salt == bytes.fromhex((test_data / "other-keys.txt").read_text().split()[0])
    checks = [d.check for d in morvale.Package(toc, data).verify(keys=other)]
    assert "chunk_digest_incorrect" in checks and "signature1" in checks


def test_default_keys_are_the_built_in_ones(test_data: Path) -> None:
    keys = morvale.Keys.load()
    assert keys.salt == bytes.fromhex((test_data / "salt.hex").read_text().strip())
    assert keys.modulus == bytes.fromhex((test_data / "modulus-big-endian.hex").read_text().strip())
    assert not keys.signs


@pytest.mark.parametrize("keys_file, signing_key, error", [
    ("missing.txt", None, morvale.IoError),
    ("salt.hex", None, morvale.InvalidArgument),
    (None, "ec-key.pem", morvale.InvalidArgument),
    (None, "rsa-2048-key.pem", morvale.InvalidArgument),
    (None, "missing.pem", morvale.IoError),
])
def test_bad_key_files(test_data: Path, keys_file: str | None, signing_key: str | None,
                       error: type) -> None:
    with pytest.raises(error) as raised:
        morvale.Keys.load(None if keys_file is None else test_data / keys_file,
                          None if signing_key is None else test_data / signing_key)
    assert (keys_file or signing_key) in raised.value.message


# ---- Extraction ----

@pytest.mark.parametrize("jobs", [1, 4])
def test_extract_everything(package: morvale.Package, tmp_path: Path, jobs: int) -> None:
    out = tmp_path / f"out{jobs}"
    assert package.extract(out, jobs=jobs) == 3
    for name, data, _, _ in RESOURCES:
        assert (out / "pack" / name).read_bytes() == data
    assert (out / "pack.toc.data.csv").read_text().splitlines() == [
        "0x0000000000000001,0x00,readme.txt", "0x00000000000000a2,0x01,ui/menu.txt",
        "0x0000000000010005,0x09,levels/one/empty.dat"]


def test_extract_is_the_programs(package_files: tuple[Path, Path], program: Path,
                                 tmp_path: Path) -> None:
    toc, data = package_files
    morvale.Package(toc, data).extract(tmp_path / "ours")
    (tmp_path / "theirs").mkdir()
    assert run(program, "-E=out/", f"-T={toc}", f"-D={data}", cwd=tmp_path / "theirs")[0] == 0
    theirs = tmp_path / "theirs" / "out"
    for path in theirs.rglob("*"):
        if path.is_file():
            assert (tmp_path / "ours" / path.relative_to(theirs)).read_bytes() == path.read_bytes()


def test_extract_a_selection(package: morvale.Package, tmp_path: Path) -> None:
    assert package.extract(tmp_path / "a", only=["ui/*", "readme.txt"]) == 2
    assert sorted(p.name for p in (tmp_path / "a" / "pack").rglob("*.txt")) == [
        "menu.txt", "readme.txt"]
    assert not (tmp_path / "a" / "pack.toc.data.csv").exists()
    assert package.extract(tmp_path / "b", only="levels/**") == 1
    assert package.extract(tmp_path / "c", filter=lambda e: e.flag == 1) == 1
    assert (tmp_path / "c" / "pack" / "ui" / "menu.txt").exists()


def test_extract_base_name_and_no_listing(package: morvale.Package, tmp_path: Path) -> None:
    package.extract(tmp_path, base_name="game", listing=False)
    assert (tmp_path / "game" / "readme.txt").exists()
    assert not (tmp_path / "game.toc.data.csv").exists()


def test_extract_needs_a_data_and_a_directory(package_files: tuple[Path, Path],
                                              tmp_path: Path) -> None:
    with pytest.raises(morvale.Error):
        morvale.Package(package_files[0]).extract(tmp_path)
    with pytest.raises(morvale.InvalidArgument):
        morvale.Package(*package_files).extract("")


def test_extract_progress(package: morvale.Package, tmp_path: Path) -> None:
    seen: list[morvale.Progress] = []
    assert package.extract(tmp_path, progress=lambda p: seen.append(p)) == 3
    assert seen[0].records_done == 0 and seen[-1].records_done == seen[-1].records_total == 3
    assert seen[-1].bytes_done == seen[-1].bytes_total == 26


@pytest.mark.parametrize("jobs", [1, 8])
def test_extract_stopped_by_the_callback(tmp_path: Path, jobs: int) -> None:
    # Enough records that threads on a busy machine cannot write them all
    # before the stop is seen.
    package = morvale.Package.from_bytes(*builder_of(many_resources(2000)).write_to_memory())
    calls = []

    def progress(p: morvale.Progress) -> bool | None:
        calls.append(p)
        return None if p.records_done < 5 else False

    with pytest.raises(morvale.Cancelled) as raised:
        package.extract(tmp_path / "out", jobs=jobs, progress=progress, base_name="pack")
    assert isinstance(raised.value, morvale.Error) and raised.value.kind == "cancelled"
    assert calls[-1].records_done == 5  # none after the one that said stop
    assert not (tmp_path / "out" / "pack.toc.data.csv").exists()
    assert len(list((tmp_path / "out").rglob("*.bin"))) < 2000


def test_exception_in_a_callback_stops_the_run_and_is_raised(tmp_path: Path) -> None:
    package = morvale.Package.from_bytes(*builder_of(many_resources(50)).write_to_memory())

    def progress(p: morvale.Progress) -> None:
        if p.records_done == 3:
            raise RuntimeError("from the callback")

    with pytest.raises(RuntimeError, match="from the callback"):
        package.extract(tmp_path / "a", progress=progress, base_name="pack")

    def keep(entry: morvale.Entry) -> bool:
        raise LookupError(entry.name)

    with pytest.raises(LookupError):
        package.extract(tmp_path / "b", filter=keep, base_name="pack")


# Extracts 20,000 resources, slowly through its callback or at full speed
# without one, telling the parent when it has started; prints how many
# files it wrote when Ctrl+C stopped it.
CTRL_C_CHILD = textwrap.dedent("""
    import pathlib, signal, sys, time
    import morvale
    directory, mode, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    builder = morvale.Builder()
    for i in range(20000):
        builder.add(f"d{i % 100}/r{i}.bin", b"x", i, 0)
    package = morvale.Package.from_bytes(*builder.write_to_memory())
    calls = [0]
    def progress(p):
        calls[0] += 1
        if calls[0] == 2:
            print("started", flush=True)
        time.sleep(0.002)
    if mode != "callback":
        print("started", flush=True)
    try:
        package.extract(directory, progress=progress if mode == "callback" else None,
                        jobs=jobs, base_name="pack")
    except KeyboardInterrupt:
        assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
        print("interrupted after", len(list(pathlib.Path(directory).rglob("*.bin"))), flush=True)
        sys.exit(3)
    print("finished", flush=True)
""")


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX signals")
@pytest.mark.parametrize("mode, jobs", [("callback", 1), ("callback", 4), ("none", 1),
                                        ("none", 4)])
def test_ctrl_c_stops_extraction_with_keyboard_interrupt(tmp_path: Path, mode: str,
                                                         jobs: int) -> None:
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_CHILD, str(tmp_path), mode,
                              str(jobs)], stdout=subprocess.PIPE, text=True, env=os.environ)
    assert child.stdout is not None
    assert child.stdout.readline() == "started\n"
    time.sleep(0.05)
    child.send_signal(signal.SIGINT)
    out, _ = child.communicate(timeout=120)
    assert child.returncode == 3, out
    assert int(out.split()[-1]) < 20000  # stopped long before the end
    assert not (tmp_path / "pack.toc.data.csv").exists()


# Writes a package of 20,000 resources on one thread, saying when it starts,
# and where a Ctrl+C reached it: in the write, or after it had returned.
CTRL_C_AFTER_WRITE_CHILD = textwrap.dedent("""
    import sys
    import morvale
    builder = morvale.Builder()
    for i in range(20000):
        builder.add(f"d{i % 100}/r{i}.bin", bytes(64), i, 0)
    print("started", flush=True)
    wrote = False
    try:
        builder.write(sys.argv[1], sys.argv[2], jobs=1)
        wrote = True
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted " + ("after the write" if wrote else "in the write"), flush=True)
""")


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX signals")
def test_ctrl_c_once_the_toc_has_its_name_reaches_the_caller_after_the_write(
        tmp_path: Path) -> None:
    builder = morvale.Builder()
    for i in range(20000):
        builder.add(f"d{i % 100}/r{i}.bin", bytes(64), i, 0)
    toc_bytes, data_bytes = builder.write_to_memory()
    toc, data = tmp_path / "p.toc", tmp_path / "p.data"
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_AFTER_WRITE_CHILD, str(toc),
                              str(data)], stdout=subprocess.PIPE, text=True, env=os.environ)
    assert child.stdout is not None
    assert child.stdout.readline() == "started\n"
    deadline = time.monotonic() + 60
    while child.poll() is None and time.monotonic() < deadline:
        try:
            if toc.stat().st_size == len(toc_bytes):
                child.send_signal(signal.SIGINT)  # the new TOC has its name
                break
        except FileNotFoundError:
            pass
        time.sleep(0.0002)
    out, _ = child.communicate(timeout=60)
    # The write was done: it returned, and the Ctrl+C reached what followed
    # (unless it came once the program had gone on past it).
    assert out in ("interrupted after the write\n", "finished\n"), out
    assert toc.read_bytes() == toc_bytes
    assert data.read_bytes() == data_bytes


def test_ctrl_c_during_a_call_that_finished_is_raised_in_its_caller() -> None:
    from morvale._run import Run

    def call() -> str:
        with Run(None) as run:
            os.kill(os.getpid(), signal.SIGINT)  # Ctrl+C while the library works,
            run.finish(0)                        # which finished all the same
        return "returned"

    returned = []
    with pytest.raises(KeyboardInterrupt) as raised:
        result = call()
        returned.append(result)
    assert result == "returned"
    assert returned == []  # raised at the first call after it, as between two statements
    assert [frame.name for frame in raised.traceback][:1] == [
        "test_ctrl_c_during_a_call_that_finished_is_raised_in_its_caller"]
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    assert sys.getprofile() is None


# ---- Changing a package in place ----

def test_update_is_the_programs(package_files: tuple[Path, Path], program: Path,
                                tmp_path: Path) -> None:
    toc, data = package_files
    package = morvale.Package(toc, data)
    mod = tmp_path / "mod"
    (mod / "ui").mkdir(parents=True)
    (mod / "ui" / "menu.txt").write_bytes(b"Continue\n")
    (mod / "extra.bin").write_bytes(b"\x00" * 40)
    (tmp_path / "mod.toc.data.csv").write_bytes(b"0x00000000000000a2,0x03,ui/menu.txt\n"
                                                b"0x0000000000000009,0x01,extra.bin\n")
    builder = morvale.Builder.from_package(package)
    assert builder.remove_matching(["levels/**", "none"]) == [1, 0]
    builder.update_from_listing(tmp_path / "mod.toc.data.csv")
    assert len(builder) == 2
    updated = builder.write(tmp_path / "python.toc", tmp_path / "python.data")
    assert updated == morvale.Written(resources=3, replaced=1, added=1, removed=1,
                                      unchanged=False)
    code, out = run(program, "-IES", "-R=levels/**", f"-U={tmp_path / 'mod.toc.data.csv'}",
                    f"-T={toc}", f"-D={data}", cwd=tmp_path)
    assert (code, out) == (0, b"")
    assert (tmp_path / "python.toc").read_bytes() == toc.read_bytes()
    assert (tmp_path / "python.data").read_bytes() == data.read_bytes()


def test_replace_remove_and_add_directory(package_files: tuple[Path, Path],
                                          tmp_path: Path) -> None:
    toc, data = package_files
    builder = morvale.Builder.from_package(morvale.Package(toc, data))
    with pytest.raises(morvale.InvalidArgument, match="no resource \"none\" to replace"):
        builder.replace("none", b"x", 0, 0)
    builder.replace("readme.txt", b"Shorter.\n", 0x1, 0)
    assert builder.remove("ui/menu.txt") == 1
    assert builder.remove("ui/menu.txt") == 0
    tree = tmp_path / "tree"
    (tree / "b").mkdir(parents=True)
    (tree / "b" / "two.txt").write_bytes(b"2")
    (tree / "a.txt").write_bytes(b"1")
    builder.add_directory(tree, "new", node=5, flag=6)
    assert builder.write(toc, data).replaced == 1
    names = [(e.name, e.node, e.flag) for e in morvale.Package(toc, data).entries]
    assert names == [("readme.txt", 1, 0), ("levels/one/empty.dat", 0x10005, 9),
                     ("new/a.txt", 5, 6), ("new/b/two.txt", 5, 6)]
    assert morvale.Package(toc, data).read("readme.txt") == b"Shorter.\n"
    unchanged = morvale.Builder.from_package(morvale.Package(toc, data))
    assert unchanged.write(toc, data).unchanged
    if sys.platform != "win32":
        (tree / "link").symlink_to(tree / "a.txt")
        with pytest.raises(morvale.InvalidArgument, match="is a link"):
            builder.add_directory(tree)


# ---- Building ----

def test_builder_to_memory_and_to_files_agree(tmp_path: Path) -> None:
    builder = builder_of()
    assert len(builder) == 3
    toc_bytes, data_bytes = builder.write_to_memory()
    builder.write(tmp_path / "p.toc", tmp_path / "p.data")
    assert (tmp_path / "p.toc").read_bytes() == toc_bytes
    assert (tmp_path / "p.data").read_bytes() == data_bytes


def test_add_file(tmp_path: Path) -> None:
    source = tmp_path / "source.bin"
    source.write_bytes(b"\x00\x01\x02" * 1000)
    builder = morvale.Builder()
    builder.add_file("bin/source.bin", source, node=7, flag=3)
    package = morvale.Package.from_bytes(*builder.write_to_memory())
    (entry,) = package.entries
    assert (entry.name, entry.size, entry.node, entry.flag) == ("bin/source.bin", 3000, 7, 3)
    assert package.read(entry) == source.read_bytes()


@pytest.mark.parametrize("name", ["", "a/../b", "..", "x" * 65536])
def test_add_refuses_bad_names(name: str) -> None:
    with pytest.raises(morvale.InvalidArgument):
        morvale.Builder().add(name, b"x")


def test_write_failures(package: morvale.Package, tmp_path: Path) -> None:
    builder = morvale.Builder()
    builder.add_file("gone.bin", tmp_path / "no-such-file")
    with pytest.raises(morvale.IoError):
        builder.write(tmp_path / "p.toc", tmp_path / "p.data")
    assert not (tmp_path / "p.toc").exists()
    with pytest.raises(morvale.IoError) as raised:
        builder_of().write(tmp_path / "no" / "dir" / "p.toc", tmp_path / "no" / "dir" / "p.data")
    assert raised.value.code == errno.ENOENT
    assert raised.value.errno == errno.ENOENT
    # A directory's failure carries the Windows error code its message shows,
    # which is no errno.
    (tmp_path / "file").write_bytes(b"in the way")
    with pytest.raises(morvale.IoError) as raised:
        package.extract(tmp_path / "file" / "out")
    assert raised.value.code == 3
    assert raised.value.errno is None


def test_write_stopped_by_the_callback_leaves_what_stood_there(tmp_path: Path) -> None:
    toc, data = tmp_path / "p.toc", tmp_path / "p.data"
    toc.write_bytes(b"before")
    with pytest.raises(morvale.Cancelled):
        builder_of(many_resources(100)).write(toc, data, progress=lambda p: False)
    assert toc.read_bytes() == b"before" and not data.exists()
    with pytest.raises(morvale.Cancelled):
        builder_of().write_to_memory(progress=lambda p: False)


def test_round_trip_through_the_program(program: Path, signing_keys: morvale.Keys,
                                        tmp_path: Path) -> None:
    # Built here and signed, checked by the program, extracted by it, and
    # packaged again by it from that tree: the same TOC and DATA.
    resources = many_resources(30, size=700) + RESOURCES
    builder_of(resources).write(tmp_path / "game.toc", tmp_path / "game.data",
                                keys=signing_keys)
    assert run(program, "-I", "-T=game.toc", "-D=game.data", cwd=tmp_path) == (0, b"")
    assert run(program, "-I", "-E=out/", "-T=game.toc", "-D=game.data", cwd=tmp_path)[0] == 0
    for name, data, _, _ in resources:
        assert (tmp_path / "out" / "game" / name).read_bytes() == data
    assert run(program, "-P=out/game.toc.data.csv", "-S=" + str(
        Path(os.environ["MORVALE_TEST_DATA"]) / "test-signing-key.pem"), cwd=tmp_path)[0] == 0
    assert (tmp_path / "out" / "game.toc").read_bytes() == (tmp_path / "game.toc").read_bytes()
    assert (tmp_path / "out" / "game.data").read_bytes() == (tmp_path / "game.data").read_bytes()

    package = morvale.Package(tmp_path / "out" / "game.toc", tmp_path / "out" / "game.data")
    assert [(e.name, package.read(e), e.node, e.flag) for e in package] == resources


def test_listing_and_package_listing_are_the_programs_packaging(package: morvale.Package,
                                                                program: Path,
                                                                tmp_path: Path) -> None:
    package.extract(tmp_path)
    listing = tmp_path / "pack.toc.data.csv"
    builder = morvale.Builder()
    builder.add_listing(listing)
    toc_bytes, data_bytes = builder.write_to_memory()
    morvale.package_listing(listing)
    assert (tmp_path / "pack.toc").read_bytes() == toc_bytes
    assert (tmp_path / "pack.data").read_bytes() == data_bytes
    (tmp_path / "pack.toc").unlink()
    assert run(program, f"-P={listing}", cwd=tmp_path)[0] == 0
    assert (tmp_path / "pack.toc").read_bytes() == toc_bytes
    with pytest.raises(morvale.Error):
        morvale.package_listing(tmp_path / "missing.toc.data.csv")


def test_extract_messages_are_the_programs(package_files: tuple[Path, Path], program: Path,
                                           tmp_path: Path) -> None:
    # A DATA cut short: the records past its end are refused, each with the
    # program's message, and the run fails.
    toc, data = package_files
    short = tmp_path / "short.data"
    short.write_bytes(data.read_bytes()[:20])
    messages: list[str] = []
    with pytest.raises(morvale.FormatError) as raised:
        morvale.Package(toc, short).extract(tmp_path / "ours", jobs=1, messages=messages.append)
    assert raised.value.message in messages
    code, out = run(program, f"-E={tmp_path / 'theirs'}/", f"-T={toc}", f"-D={short}",
                    cwd=tmp_path)
    assert code == 1
    assert "".join(messages).encode() == out


# ---- What the package checks when it loads the library ----

def test_layouts_and_enum_names_are_checked_against_the_library() -> None:
    import ctypes

    from morvale import _enums, _native

    class WrongEntry(ctypes.Structure):  # the first version's layout, without struct_size
        _fields_ = [(name, kind) for name, kind in _native.Entry._fields_[1:]]

    saved = _native._STRUCTS["morvale_entry"]
    _native._STRUCTS["morvale_entry"] = WrongEntry
    try:
        with pytest.raises(ImportError, match="struct morvale_entry is not the package's"):
            _native._check_layouts()
    finally:
        _native._STRUCTS["morvale_entry"] = saved
    _native._check_layouts()

    class FewerChecks(_enums._Named):
        SIGNATURE1 = "signature1"

    with pytest.raises(ImportError, match="names of FewerChecks") as raised:
        _enums._members(FewerChecks, _native.lib.morvale_check_name)
    assert "toc_empty" in str(raised.value)
    assert _native.lib.morvale_c_version_check(_native.C_VERSION[0] + 1, 0) != 0


# ---- Python's conventions: OSError, string enums, mapping lookups ----

def test_io_errors_are_os_errors_with_errno_and_filename(package_files: tuple[Path, Path],
                                                         tmp_path: Path) -> None:
    missing = tmp_path / "missing.toc"
    with pytest.raises(OSError) as raised:
        morvale.Package(missing)
    assert isinstance(raised.value, morvale.IoError)
    assert (raised.value.errno, raised.value.filename) == (errno.ENOENT, missing)
    assert raised.value.strerror == str(raised.value) == raised.value.message.rstrip("\n")
    with pytest.raises(OSError) as raised:
        morvale.Package(package_files[0], tmp_path / "missing.data")
    assert raised.value.filename == tmp_path / "missing.data"
    with pytest.raises(OSError) as raised:
        morvale.Keys.load(tmp_path / "missing-keys.txt")
    assert raised.value.filename == tmp_path / "missing-keys.txt"
    # A message that names none of the call's paths leaves filename None.
    builder = morvale.Builder()
    builder.add_file("gone.bin", tmp_path / "no-such-file")
    with pytest.raises(OSError) as raised:
        builder.write(tmp_path / "p.toc", tmp_path / "p.data")
    assert raised.value.filename is None and raised.value.errno == errno.ENOENT


def test_string_enums(package: morvale.Package, package_files: tuple[Path, Path]) -> None:
    report = package.verify()
    assert report.outcome is morvale.Outcome.INVALID and report.outcome == "invalid"
    assert [d.check for d in report] == [morvale.Check.SIGNATURE1, morvale.Check.SIGNATURE2]
    assert report[0].check == "signature1" and f"{report[0].check}" == "signature1"
    assert package.verify(check_signatures=False).outcome is morvale.Outcome.VALID
    seen: list[morvale.Progress] = []
    package.verify(progress=seen.append)
    assert seen[0].activity is morvale.Activity.VERIFYING == "Verifying chunks"
    short = morvale.Package.from_bytes(package_files[0].read_bytes(),
                                       package_files[1].read_bytes()[:20])
    assert short.find("ui/menu.txt").refusal is morvale.Refusal.OUTSIDE_DATA
    assert short.find("readme.txt").refusal is None
    assert len(morvale.Check) == 25 and morvale.Check("toc_magic") is morvale.Check.TOC_MAGIC


def test_lookup_by_name_and_index(package: morvale.Package,
                                  package_files: tuple[Path, Path]) -> None:
    assert "ui/menu.txt" in package and b"ui/menu.txt" in package
    assert "UI/menu.txt" not in package and "" not in package and 3 not in package
    assert package["ui/menu.txt"] is package.entries[1] is package[1]
    assert package[-1].name == "levels/one/empty.dat"
    with pytest.raises(KeyError):
        package["missing.txt"]
    with pytest.raises(IndexError):
        package[3]
    assert package.entries[0] in package
    other = morvale.Package(*package_files)
    assert other.entries[0] not in package
    assert package.entries[1:] == package.entries[1:3] == [package[1], package[2]]
    assert list(package.entries) == package.entries


def test_entries_are_made_on_first_use() -> None:
    package = morvale.Package.from_bytes(*builder_of(many_resources(2000)).write_to_memory())
    made = package.entries._made
    assert len(package) == 2000 and made.count(None) == 2000
    assert package["d7/r1007.bin"].index == 1007
    assert made.count(None) == 2000 - morvale.Entries._BLOCK
    assert [e.index for e in package] == list(range(2000))
    assert made.count(None) == 0


# ---- Partial reads and streams ----

def test_read_at_and_streams(package: morvale.Package) -> None:
    assert package.read_at("ui/menu.txt", 6, 100) == b"Quit\n"
    assert package.read_at("ui/menu.txt", 11, 5) == b"" == package.read_at("ui/menu.txt", 99, 5)
    with pytest.raises(morvale.InvalidArgument):
        package.read_at("ui/menu.txt", -1, 5)
    with package.open("ui/menu.txt") as stream:
        assert isinstance(stream, io.RawIOBase) and stream.seekable() and stream.readable()
        assert stream.name == "ui/menu.txt"
        assert stream.read(5) == b"Start" and stream.tell() == 5
        assert stream.seek(-5, io.SEEK_END) == 6 and stream.read() == b"Quit\n"
        assert stream.read(3) == b""
        assert stream.seek(100) == 100 and stream.read(1) == b""
        stream.seek(1)
        buffer = bytearray(4)
        assert stream.readinto(buffer) == 4 and buffer == b"tart"
        stream.seek(0)
        assert stream.readall() == b"Start\nQuit\n"
        with pytest.raises(ValueError):
            stream.seek(-1)
    with pytest.raises(ValueError):
        stream.read(1)
    buffered = io.BufferedReader(package.open(package.entries[0]), buffer_size=4)
    assert buffered.readline() == b"Read me first.\n"
    assert package.open("levels/one/empty.dat").read() == b""
    with pytest.raises(KeyError):
        package.open("missing.txt")


def test_stream_of_a_large_resource_reads_parts(tmp_path: Path) -> None:
    data = bytes(range(256)) * 4096  # 1 MiB
    toc, data_file = tmp_path / "big.toc", tmp_path / "big.data"
    builder_of([("big.bin", data, 0, 0)]).write(toc, data_file)
    package = morvale.Package(toc, data_file)
    with package.open("big.bin") as stream:
        stream.seek(700_000)
        assert stream.read(10) == data[700_000:700_010]
        pieces = []
        stream.seek(0)
        while piece := stream.read(100_003):
            pieces.append(piece)
    assert b"".join(pieces) == data


# ---- Signed or not, keys from memory ----

def test_signed_and_keys_from_memory(signing_keys: morvale.Keys, test_data: Path,
                                     tmp_path: Path) -> None:
    unsigned = morvale.Package.from_bytes(*builder_of().write_to_memory())
    assert unsigned.signed is False
    toc, data = builder_of().write_to_memory(keys=signing_keys)
    assert morvale.Package.from_bytes(toc, data).signed is True

    from_text = morvale.Keys.from_bytes(
        signing_key=(test_data / "test-signing-key.pem").read_text())
    assert from_text.signs
    assert builder_of().write_to_memory(keys=from_text) == (toc, data)
    other = morvale.Keys.load(test_data / "other-keys.txt")
    same = morvale.Keys.from_bytes(other.salt, other.modulus)
    assert (same.salt, same.modulus, same.signs) == (other.salt, other.modulus, False)

    with pytest.raises(morvale.InvalidArgument) as raised:
        morvale.Keys.from_bytes(other.salt, other.modulus[:-1])
    assert raised.value.message == "Error: the RSA modulus has 127 bytes, not 128.\n"
    with pytest.raises(morvale.InvalidArgument) as raised:
        morvale.Keys.from_bytes(signing_key=(test_data / "rsa-2048-key.pem").read_bytes())
    assert raised.value.message == (
        "Error: the signing key holds a 2048-bit RSA key, not a 1024-bit one.\n")
    with pytest.raises(morvale.InvalidArgument):
        morvale.Keys.from_bytes(salt=other.salt)


# ---- Cancel tokens ----

def test_cancel_token_stops_verify_extract_and_write(tmp_path: Path) -> None:
    token = morvale.CancelToken()
    assert not token.cancelled
    package = morvale.Package.from_bytes(*builder_of(many_resources(300)).write_to_memory())
    package.verify(cancel=token)  # not cancelled: runs to the end
    token.cancel()
    assert token.cancelled
    with pytest.raises(morvale.Cancelled):
        package.verify(cancel=token)
    with pytest.raises(morvale.Cancelled):
        package.extract(tmp_path / "out", cancel=token, base_name="pack")
    assert not (tmp_path / "out" / "pack.toc.data.csv").exists()
    with pytest.raises(morvale.Cancelled):
        builder_of().write(tmp_path / "p.toc", tmp_path / "p.data", cancel=token)
    assert not (tmp_path / "p.toc").exists()


def test_cancel_token_from_another_thread_stops_a_running_extraction(tmp_path: Path) -> None:
    package = morvale.Package.from_bytes(*builder_of(many_resources(2000)).write_to_memory())
    token = morvale.CancelToken()
    started = threading.Event()

    def progress(p: morvale.Progress) -> None:
        started.set()
        time.sleep(0.001)

    canceller = threading.Thread(target=lambda: (started.wait(30), token.cancel()))
    canceller.start()
    with pytest.raises(morvale.Cancelled):
        package.extract(tmp_path / "out", jobs=2, progress=progress, cancel=token,
                        base_name="pack")
    canceller.join()
    assert len(list((tmp_path / "out").rglob("*.bin"))) < 2000


# ---- Where files go, and what a stopped extraction left ----

@pytest.mark.parametrize("jobs", [1, 8])
def test_stopped_extraction_counts_and_tells_every_whole_file(tmp_path: Path, jobs: int) -> None:
    resources = many_resources(3000, 40)
    package = morvale.Package.from_bytes(*builder_of(resources).write_to_memory())
    told: list[tuple[morvale.Entry, str, morvale.Error | None]] = []

    def progress(p: morvale.Progress) -> bool:
        if p.records_done < 300:
            return True
        time.sleep(0.1)  # the other threads write ahead as far as they may
        return False

    with pytest.raises(morvale.Cancelled) as raised:
        package.extract(tmp_path / "out", jobs=jobs, progress=progress, base_name="pack",
                        on_entry=lambda *t: told.append(t))
    on_disk = {p for p in (tmp_path / "out").rglob("*") if p.is_file()}
    assert raised.value.files_written == len(on_disk)
    assert jobs > 1 or len(on_disk) == 300
    whole = set()
    for entry, path, error in told:
        assert path == os.path.join(tmp_path / "out" / "pack", package.extracted_path(entry))
        if error is None:
            whole.add(Path(path))
            assert Path(path).read_bytes() == resources[entry.index][1]
        else:
            assert isinstance(error, morvale.Cancelled) and not os.path.exists(path)
    assert [e.index for e, _, _ in told] == sorted(e.index for e, _, _ in told)
    assert whole == on_disk


def test_on_entry_tells_refused_records_and_raises_its_exceptions(tmp_path: Path) -> None:
    toc, data = builder_of().write_to_memory()
    package = morvale.Package.from_bytes(toc, data[:20])  # the last two lie outside it
    told = []
    with pytest.raises(morvale.FormatError) as raised:
        package.extract(tmp_path, base_name="pack", on_entry=lambda *t: told.append(t))
    assert raised.value.files_written == 1
    assert [(e.name, error) for e, _, error in told][0] == ("readme.txt", None)
    refused = [error for _, _, error in told[1:]]
    assert len(refused) == 2 and all(isinstance(e, morvale.FormatError) for e in refused)
    assert refused[0].message == raised.value.message

    # A file where a record's directory goes: an IoError with the cause's
    # errno, as the library's category says.
    (tmp_path / "blocked" / "pack").mkdir(parents=True)
    (tmp_path / "blocked" / "pack" / "ui").write_bytes(b"")
    whole = morvale.Package.from_bytes(toc, data)
    told.clear()
    with pytest.raises(morvale.IoError):
        whole.extract(tmp_path / "blocked", base_name="pack", on_entry=lambda *t: told.append(t))
    (blocked,) = [error for _, _, error in told if error is not None]
    assert isinstance(blocked, morvale.IoError) and blocked.errno == errno.ENOENT

    def fails(*_told: object) -> None:
        raise LookupError("from on_entry")

    with pytest.raises(LookupError, match="from on_entry"):
        package.extract(tmp_path / "b", base_name="pack", on_entry=fails)


def test_extract_without_the_base_directory(package: morvale.Package, tmp_path: Path) -> None:
    assert package.extract(tmp_path / "flat", base_directory=False) == 3
    assert sorted(str(p.relative_to(tmp_path / "flat")) for p in (tmp_path / "flat").rglob("*")
                  if p.is_file()) == sorted(os.path.join(*name.split("/"))
                                            for name, _, _, _ in RESOURCES)
    assert (tmp_path / "flat" / "ui" / "menu.txt").read_bytes() == b"Start\nQuit\n"


@pytest.mark.parametrize("name, expected", [
    ("ui/menu.txt", os.path.join("ui", "menu.txt")),
    ("a:b?.txt", "a_b_.txt"),
    ("dir\\file.txt", os.path.join("dir", "file.txt")),
    ("dir/", ""),
])
def test_extracted_path(name: str, expected: str, tmp_path: Path) -> None:
    package = morvale.Package.from_bytes(*builder_of([(name, b"x", 0, 0)]).write_to_memory())
    assert package.extracted_path(package.entries[0]) == expected
    if expected:
        package.extract(tmp_path, base_name="pack")
        assert (tmp_path / "pack" / expected).read_bytes() == b"x"


def test_extract_entry(package_files: tuple[Path, Path], tmp_path: Path) -> None:
    package = morvale.Package(*package_files)
    package.extract_entry("ui/menu.txt", tmp_path / "made" / "menu.out")
    assert (tmp_path / "made" / "menu.out").read_bytes() == b"Start\nQuit\n"
    package.extract_entry(package.entries[0], str(tmp_path / "made" / "menu.out"))
    assert (tmp_path / "made" / "menu.out").read_bytes() == b"Read me first.\n"
    with pytest.raises(morvale.IoError, match="is the DATA file being read"):
        package.extract_entry("ui/menu.txt", package_files[1])
    with pytest.raises(ValueError, match="embedded null byte"):
        package.extract_entry("ui/menu.txt", str(tmp_path / "x\0y"))
    token = morvale.CancelToken()
    token.cancel()
    with pytest.raises(morvale.Cancelled):
        package.extract_entry("ui/menu.txt", tmp_path / "cancelled.out", cancel=token)
    with pytest.raises(KeyError):
        package.extract_entry("missing.txt", tmp_path / "missing.out")
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        ["made", "pack.toc", "pack.data"])


# ---- Memory safety ----

def _child(script: str, *args: str) -> subprocess.CompletedProcess:
    """Runs `script` in a Python of its own, so that a crash fails this test
    alone, with freed memory overwritten (glibc's MALLOC_PERTURB_) so that
    a read of it shows."""
    return subprocess.run([sys.executable, "-c", script, *args], capture_output=True, text=True,
                          env={**os.environ, "MALLOC_PERTURB_": "165"}, timeout=300,
                          check=False)


# Closes a package of 16 resources of 2 MiB from a callback of a call that
# uses it, or from the main thread while four threads read it (ten times,
# so that some are reading as it closes); prints what a later call raises.
CLOSE_CHILD = textwrap.dedent("""
    import sys, threading, time
    import morvale
    mode, directory = sys.argv[1], sys.argv[2]
    builder = morvale.Builder()
    for i in range(16):
        builder.add(f"d{i % 10}/r{i}.bin", bytes([i]) * (2 << 20), i, 0)
    toc, data = builder.write_to_memory()
    package = morvale.Package.from_bytes(toc, data)
    if mode == "extract":
        assert package.extract(directory, jobs=4, progress=lambda p: package.close(),
                               base_name="pack") == 16
    elif mode == "verify":
        assert package.verify(check_signatures=False, progress=lambda p: package.close()).valid
    else:
        for _ in range(10):
            package = morvale.Package.from_bytes(toc, data)
            closed = []
            begun = threading.Barrier(5)
            def read():
                begun.wait()
                try:
                    while True:
                        for entry in package.entries:
                            assert package.read(entry) == bytes([entry.index]) * (2 << 20)
                except morvale.InvalidArgument as error:
                    closed.append(str(error))
            readers = [threading.Thread(target=read) for _ in range(4)]
            for reader in readers:
                reader.start()
            begun.wait()
            time.sleep(0.02)
            package.close()
            for reader in readers:
                reader.join()
            assert closed == ["Error: the package is closed."] * 4, closed
    try:
        package.read(package.entries[0])
    except morvale.InvalidArgument as error:
        print("later:", error)
""")


@pytest.mark.parametrize("mode", ["extract", "verify", "readers"])
def test_close_while_a_call_is_in_flight(tmp_path: Path, mode: str) -> None:
    done = _child(CLOSE_CHILD, mode, str(tmp_path))
    assert (done.returncode, done.stdout) == (0, "later: Error: the package is closed.\n"), \
        done.stderr
    if mode == "extract":
        assert len(list((tmp_path / "pack").rglob("*.bin"))) == 16


def test_entries_of_another_package_or_changed_are_refused() -> None:
    big = builder_of([("a.bin", b"x" * 99_999, 0, 0)]).write_to_memory()
    small = builder_of([("a.bin", b"y", 0, 0)]).write_to_memory()
    first = morvale.Package.from_bytes(*big)
    entry = first.entries[0]
    freed = id(first)
    del first
    gc.collect()
    # A package made where the freed one was (as the interpreter reuses its
    # memory) is no owner of its entries.
    kept = []
    for _ in range(200):
        second = morvale.Package.from_bytes(*small)
        if id(second) == freed:
            break
        kept.append(second)
    assert entry not in second
    with pytest.raises(morvale.InvalidArgument):
        second.read(entry)
    # Nor is a package of an entry whose fields were changed: reads are
    # sized by the library's entry.
    forged = dataclasses.replace(second.entries[0], size=99_999)
    assert forged not in second
    for read in (second.read, lambda e: second.read_at(e, 0, 99_999), second.open):
        with pytest.raises(morvale.InvalidArgument):
            read(forged)
    assert second.read(second.entries[0]) == b"y"


@pytest.mark.parametrize("call", [
    lambda d: morvale.Package(d / "pack.toc\0.evil"),
    lambda d: morvale.Package(d / "pack.toc", str(d / "pack.data") + "\0.evil"),
    lambda d: morvale.Package(d / "pack.toc", d / "pack.data").extract(str(d / "out") + "\0x"),
    lambda d: morvale.Package(d / "pack.toc", d / "pack.data").extract(d / "out",
                                                                       base_name="pa\0ck"),
    lambda d: morvale.Package(d / "pack.toc", d / "pack.data").extract(d / "out",
                                                                       only=["readme.txt\0*"]),
    lambda d: morvale.Package(d / "pack.toc").select("readme.txt\0*"),
    lambda d: morvale.Package(d / "pack.toc").listing(only=b"readme.txt\0*"),
    lambda d: morvale.Builder().add("a.txt\0.evil", b"x"),
    lambda d: morvale.Builder().add_file("a.txt", str(d / "pack.toc") + "\0.evil"),
    lambda d: builder_of().write(str(d / "new.toc") + "\0x", d / "new.data"),
    lambda d: morvale.Keys.load(signing_key=str(d / "key.pem") + "\0x"),
    lambda d: morvale.package_listing(str(d / "pack.toc.data.csv") + "\0x"),
], ids=["toc", "data", "directory", "base name", "pattern", "select", "listing", "name",
        "file", "write", "key", "package listing"])
def test_nul_bytes_in_paths_names_and_patterns_are_value_errors(package_files: tuple[Path, Path],
                                                                call) -> None:  # type: ignore[no-untyped-def]
    directory = package_files[0].parent
    (directory / "pack.toc.data.csv").write_text("")
    with pytest.raises(ValueError, match="embedded null byte") as raised:
        call(directory)
    assert not isinstance(raised.value, morvale.Error)
    assert not (directory / "out").exists() and not (directory / "new.toc").exists()


@pytest.mark.parametrize("node, flag", [(2**64, 0), (-1, 0), (2**70, 0), (0, 256), (0, 300),
                                        (0, -1)])
def test_node_and_flag_that_do_not_fit_are_range_errors(tmp_path: Path, node: int,
                                                        flag: int) -> None:
    builder = morvale.Builder()
    with pytest.raises(OverflowError, match="not in range"):
        builder.add("a.bin", b"x", node, flag)
    with pytest.raises(OverflowError, match="not in range"):
        builder.add_file("a.bin", tmp_path / "a.bin", node, flag)
    assert len(builder) == 0
    builder.add("a.bin", b"x", 2**64 - 1, 255)
    (entry,) = morvale.Package.from_bytes(*builder.write_to_memory()).entries
    assert (entry.node, entry.flag) == (2**64 - 1, 255)


@pytest.mark.parametrize("jobs", [-1, 2**32])
def test_jobs_that_do_not_fit_are_range_errors(package: morvale.Package, tmp_path: Path,
                                               jobs: int) -> None:
    for call in (lambda: package.verify(jobs=jobs), lambda: package.listing(jobs=jobs),
                 lambda: package.extract(tmp_path, jobs=jobs),
                 lambda: builder_of().write_to_memory(jobs=jobs)):
        with pytest.raises(OverflowError):
            call()
    assert not (tmp_path / "pack").exists()


# Reads a resource whose record claims 0xFFFFFFFF bytes with a quarter GiB
# of address space left to the process: whole, in part and as a stream.
REFUSED_READ_CHILD = textwrap.dedent("""
    import resource, sys
    import morvale
    builder = morvale.Builder()
    builder.add("claims.bin", b"sixteen bytes!!!")
    toc, data = builder.write_to_memory()
    toc = bytearray(toc)
    record = 44 + 64 * int.from_bytes(toc[32:36], "little")  # after the chunks' digests
    toc[record:record + 4] = b"\\xff\\xff\\xff\\xff"  # its ResourceSize
    package = morvale.Package.from_bytes(bytes(toc), data)
    entry = package.entries[0]
    assert entry.size == 0xFFFFFFFF and entry.refusal == "outside_data"
    with open("/proc/self/statm") as statm:
        held = int(statm.read().split()[0]) * resource.getpagesize()
    _, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (held + (1 << 28), hard))
    for read in (package.read, lambda e: package.read_at(e, 0, 2**32),
                 lambda e: package.open(e).read()):
        try:
            read(entry)
        except morvale.FormatError as error:
            print(type(error).__name__)
""")


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the address space Linux shows")
def test_reading_a_refused_resource_allocates_nothing_first() -> None:
    done = _child(REFUSED_READ_CHILD)
    assert (done.returncode, done.stdout) == (0, "FormatError\n" * 3), done.stderr


# ---- Digests and the diff ----

def test_digest_is_hashlibs_and_the_programs(package: morvale.Package,
                                             package_files: tuple[Path, Path], program: Path,
                                             tmp_path: Path) -> None:
    import hashlib
    for entry, (name, data, _node, _flag) in zip(package.entries, RESOURCES):
        assert package.digest(entry) == package.digest(name) == hashlib.sha256(data).digest()
    toc, data = package_files
    code, out = run(program, "-L", "--digest", f"-T={toc}", f"-D={data}", cwd=tmp_path)
    assert code == 0
    assert [line.split(b",")[0].decode() for line in out.splitlines()] == [
        package.digest(entry).hex() for entry in package.entries]
    with pytest.raises(KeyError):
        package.digest("absent")
    with pytest.raises(morvale.InvalidArgument):
        morvale.Package(toc).digest("readme.txt")


def test_diff_is_the_programs(package_files: tuple[Path, Path], program: Path,
                              tmp_path: Path) -> None:
    changed = [("readme.txt", b"Read me first.\n", 0x1, 3),   # another flag
               ("ui/menu.txt", b"Start\nStop\n", 0xA2, 1),    # other bytes
               ("new.txt", b"new", 0x7, 0)]                     # empty.dat removed
    other_toc, other_data = tmp_path / "other.toc", tmp_path / "other.data"
    builder_of(changed).write(other_toc, other_data)
    first = morvale.Package(*package_files)
    second = morvale.Package(other_toc, other_data)
    changes = first.diff(second)
    assert [(c.kind, c.name) for c in changes] == [
        ("attributes", "readme.txt"), ("changed", "ui/menu.txt"),
        ("removed", "levels/one/empty.dat"), ("added", "new.txt")]
    assert all(isinstance(c.kind, morvale.ChangeKind) for c in changes)
    assert changes[0].kind is morvale.ChangeKind.ATTRIBUTES
    attributes, menu, removed, added = changes
    assert attributes.first == first["readme.txt"] and attributes.second == second["readme.txt"]
    assert attributes.first_sha256 == attributes.second_sha256 == first.digest("readme.txt")
    assert menu.second_sha256 == second.digest("ui/menu.txt") != menu.first_sha256
    assert removed.second is None and removed.second_sha256 is None
    assert added.first is None and added.second.node == 0x7
    code, out = run(program, f"-T={package_files[0]}", f"-D={package_files[1]}",
                    f"--diff={other_toc}", f"--diff-data={other_data}", cwd=tmp_path)
    assert code == 1
    assert out.decode().splitlines() == [f"{c.kind},{c.name}" for c in changes]
    assert first.diff(second, only=["ui/*"], jobs=1) == [menu]
    assert first.diff(first) == []


def test_diff_failures(package_files: tuple[Path, Path]) -> None:
    first = morvale.Package(*package_files)
    with pytest.raises(morvale.InvalidArgument):
        first.diff(morvale.Package(package_files[0]))
    with pytest.raises(morvale.InvalidArgument):
        first.diff("other.toc")  # type: ignore[arg-type]
    token = morvale.CancelToken()
    token.cancel()
    with pytest.raises(morvale.Cancelled):
        first.diff(first, cancel=token)
