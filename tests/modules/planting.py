"""Planting an include in a scratch copy of src/, and reporting the outcome."""
from contextlib import contextmanager
from pathlib import Path


@contextmanager
def planted(path: Path, include: str):
    """The file with `#include INCLUDE` at its top, restored afterwards."""
    original = path.read_text()
    path.write_text(f"#include {include}\n" + original)
    try:
        yield
    finally:
        path.write_text(original)


def refusals(rel: str, include: str) -> tuple[str, ...]:
    """How the checker starts a refusal: a module's header bare, a library's as written."""
    return tuple(f"{rel}: includes {name}" for name in (include, include.strip('"')))


def report(failures: list[str], passed: str) -> int:
    for f in failures:
        print(f)
    if not failures:
        print(passed)
    return 1 if failures else 0
