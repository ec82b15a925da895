"""Keys at run time: a salt and an RSA-1024 public key, and optionally a
private key that signs, for checks and builds that do not use the built-in
ones."""

from __future__ import annotations

import ctypes
import os
from typing import Optional, Union

from ._errors import InvalidArgument, check
from ._native import lib, path_bytes

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class Keys:
    """Keys.load(keys_file, signing_key): the built-in keys with the salt and
    modulus of a keys file (two lines of hex digits, as -K reads it) and
    the private key of a PEM file (as -S reads it), each where given.
    Raises IoError for a file that cannot be read, InvalidArgument for one
    that is not such a file. Keys.from_bytes(salt, modulus, signing_key)
    takes the same from memory."""

    def __init__(self, handle: ctypes.c_void_p) -> None:
        self._handle = handle

    @classmethod
    def load(cls, keys_file: Optional[PathLike] = None,
             signing_key: Optional[PathLike] = None) -> "Keys":
        handle = ctypes.c_void_p()
        check(lib.morvale_keys_load(None if keys_file is None else path_bytes(keys_file),
                                    None if signing_key is None else path_bytes(signing_key),
                                    ctypes.byref(handle)), keys_file, signing_key)
        return cls(handle)

    @classmethod
    def from_bytes(cls, salt: Optional[bytes] = None, modulus: Optional[bytes] = None,
                   signing_key: Union[None, str, bytes] = None) -> "Keys":
        """The built-in keys with, where given, the 16 bytes of a salt and the
        128 of an RSA-1024 modulus (most significant first; both or neither)
        and the private key of PEM text (as -S reads a file's).
        InvalidArgument for keys that cannot be used, saying why."""
        if (salt is None) != (modulus is None):
            raise InvalidArgument("Error: the salt and the modulus are given together.\n")
        pem = signing_key.encode("ascii", "replace") if isinstance(signing_key, str) else signing_key
        salt = None if salt is None else bytes(salt)
        modulus = None if modulus is None else bytes(modulus)
        handle = ctypes.c_void_p()
        check(lib.morvale_keys_from_memory(
            salt, 0 if salt is None else len(salt), modulus, 0 if modulus is None else len(modulus),
            pem, 0 if pem is None else len(pem), ctypes.byref(handle)))
        return cls(handle)

    def _get(self) -> tuple[bytes, bytes, bool]:
        salt = ctypes.create_string_buffer(16)
        modulus = ctypes.create_string_buffer(128)
        signs = lib.morvale_keys_get(self._handle, salt, modulus)
        return salt.raw, modulus.raw, bool(signs)

    @property
    def salt(self) -> bytes:
        """The 16 bytes of the chunk digests' salt."""
        return self._get()[0]

    @property
    def modulus(self) -> bytes:
        """The 128 bytes of the public modulus, most significant first."""
        return self._get()[1]

    @property
    def signs(self) -> bool:
        """Whether a private key was loaded, so that builds sign."""
        return self._get()[2]

    def __del__(self) -> None:
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            lib.morvale_keys_free(handle)


def handle_of(keys: Optional[Keys]) -> Optional[ctypes.c_void_p]:
    """The C handle of `keys`; None for the built-in ones."""
    return None if keys is None else keys._handle
