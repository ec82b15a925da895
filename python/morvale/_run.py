"""How a long native call (a check, an extraction, a build) runs: a cancel
handle of its own, which the caller's CancelToken triggers, a progress
callback that hands each report to the caller's function and stops when it
returns False, exceptions of the caller's callbacks carried across the C
frames, and Ctrl+C.

Ctrl+C: while such a call runs on the main thread, and unless the program
has a SIGINT handler of its own, SIGINT triggers the call's cancel handle;
the library stops between records or chunks and the call raises
KeyboardInterrupt, as Python code interrupted would. A call that finished
all the same (a package written whole: its TOC had its name before the
library could stop) returns, and the KeyboardInterrupt reaches its caller
right after it, as a Ctrl+C between two statements does."""

from __future__ import annotations

import ctypes
import signal
import sys
import threading
from typing import Any, Callable, NamedTuple, Optional, Union

from ._enums import ACTIVITIES, Activity
from ._errors import Cancelled, check, last_error
from ._native import ERROR_CANCELLED, MESSAGE_FN, PROGRESS_FN, lib, text


class Progress(NamedTuple):
    """One progress report: the activity (an Activity, a string such as
    "Verifying chunks"), records done of records total, bytes done of bytes
    total (a total of 0 is not known)."""
    activity: Union[Activity, str]
    records_done: int
    records_total: int
    bytes_done: int
    bytes_total: int


ProgressCallback = Callable[[Progress], Optional[bool]]


def _activity(number: int) -> Union[Activity, str]:
    found = ACTIVITIES.get(number)
    return found if found is not None else (lib.morvale_activity_name(number) or b"").decode()


class CancelToken:
    """A request to stop, made from any thread: hand it to verify, extract,
    write (cancel=...) and the other long calls. cancel() stops every call
    that runs with it, within a record or a chunk, and any started with it
    afterwards; each raises Cancelled."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._cancelled = False
        self._handles: list[ctypes.c_void_p] = []

    def cancel(self) -> None:
        with self._lock:
            self._cancelled = True
            for handle in self._handles:
                lib.morvale_cancel_trigger(handle)

    @property
    def cancelled(self) -> bool:
        return self._cancelled

    def _attach(self, handle: ctypes.c_void_p) -> None:
        with self._lock:
            if self._cancelled:
                lib.morvale_cancel_trigger(handle)
            self._handles.append(handle)

    def _detach(self, handle: ctypes.c_void_p) -> None:
        with self._lock:
            self._handles = [h for h in self._handles if h is not handle]


class Run:
    """One native call's cancel handle and callbacks; use as a context
    manager around the call, then `finish(status)`."""

    def __init__(self, progress: ProgressCallback | None,
                 messages: Callable[[str], Any] | None = None,
                 cancel: CancelToken | None = None) -> None:
        handle = ctypes.c_void_p()
        check(lib.morvale_cancel_create(ctypes.byref(handle)))
        self.cancel = handle
        self._token = cancel
        self._user_progress = progress
        self._user_messages = messages
        self._failure: BaseException | None = None
        self._stopped = False
        self._interrupted = False
        self._previous_handler: Any = None
        # Always a progress callback: it is where Python gets to run the
        # SIGINT handler while the library works.
        self.progress = PROGRESS_FN(self._on_progress)
        self.messages = MESSAGE_FN(self._on_message) if messages is not None else MESSAGE_FN()

    def _on_progress(self, report: Any, _user: Any) -> int:
        if self._failure is not None or self._interrupted:
            return 0
        if self._user_progress is None:
            return 1
        try:
            p = report.contents
            keep_on = self._user_progress(Progress(_activity(p.activity), p.records_done,
                                                   p.records_total, p.bytes_done, p.bytes_total))
        except BaseException as failure:  # carried across the C frames, raised after
            self._failure = failure
            return 0
        if keep_on is False:
            self._stopped = True
            return 0
        return 1

    def call(self, function: Callable[[], Any], otherwise: Any = None) -> Any:
        """`function()` for a callback of the caller's that the library calls
        (a filter, on_entry): an exception it raises stops the run and is
        raised after it, and `otherwise` is returned to the library."""
        if self._failure is not None:
            return otherwise
        try:
            return function()
        except BaseException as failure:  # carried across the C frames, raised after
            self._failure = failure
            lib.morvale_cancel_trigger(self.cancel)
            return otherwise

    def _on_message(self, message: int, length: int, _user: Any) -> None:
        take = self._user_messages
        if take is not None:
            self.call(lambda: take(text(message, length).decode("utf-8", "surrogateescape")))

    def _on_sigint(self, _signum: int, _frame: Any) -> None:
        self._interrupted = True
        lib.morvale_cancel_trigger(self.cancel)

    def __enter__(self) -> "Run":
        if self._token is not None:
            self._token._attach(self.cancel)
        if threading.current_thread() is threading.main_thread():
            try:
                if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
                    self._previous_handler = signal.signal(signal.SIGINT, self._on_sigint)
            except ValueError:  # not the main interpreter
                self._previous_handler = None
        return self

    def __exit__(self, exc_type: Any, *_exc: Any) -> None:
        previous = self._previous_handler
        if previous is not None:
            signal.signal(signal.SIGINT, previous)
            self._previous_handler = None
        if self._token is not None:
            self._token._detach(self.cancel)
        lib.morvale_cancel_free(self.cancel)
        self.cancel = ctypes.c_void_p()
        # A Ctrl+C that came as the call was ending is not lost: it reaches
        # the caller once the call has returned.
        if self._interrupted and exc_type is None:
            _interrupt_after(sys._getframe(1))

    def finish(self, status: int, *paths: Any) -> None:
        """Raises what stopped the call: the callback's exception, Ctrl+C,
        Cancelled after a callback returned False or the token's cancel(),
        or the call's error (an IoError naming one of the call's `paths`)."""
        if self._failure is not None:
            raise self._failure
        if status == 0:
            return  # finished: a Ctrl+C meanwhile reaches the caller after the call
        if self._interrupted:
            raise KeyboardInterrupt
        error = last_error(status, paths)
        if status == ERROR_CANCELLED or self._stopped:
            raise error if isinstance(error, Cancelled) else Cancelled(error.message)
        raise error


def _interrupt_after(call: Any) -> None:
    """Raises KeyboardInterrupt in the caller of the frame `call` (the
    library's function that ran the native call) once that has returned:
    at the first call it makes, as a Ctrl+C between two statements would
    be raised there."""
    earlier = sys.getprofile()

    def watch(frame: Any, event: str, arg: Any) -> None:
        if earlier is not None:
            earlier(frame, event, arg)
        while frame is not None:
            if frame is call:
                return  # not yet returned
            frame = frame.f_back
        sys.setprofile(earlier)
        raise KeyboardInterrupt

    sys.setprofile(watch)
