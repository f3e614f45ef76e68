#!/usr/bin/env python3
"""Every thread the program starts goes through kts::thread_create.

That start returns an error value when the system gives no thread, so a caller can go on with
fewer threads or refuse in words; a std::thread (or jthread, async, pthread_create, SDL thread)
constructed anywhere else throws or aborts instead. Run with no arguments it checks src/ of this
repository; with a source root it checks that one (the self-test feeds it fixtures that must
fail and pass).
"""
import os
import re
import sys
import tempfile

# The one place that may start a thread, and its platform half that counts every start the
# system refuses, relative to the source root.
SHARED_START = (os.path.join("kts", "thread.cpp"), os.path.join("kts", "thread_linux.cpp"))
# A use of a thread type or start procedure; std::thread::id and friends name no start.
START = re.compile(r"\bstd::j?thread\b(?!::)|\bstd::async\b|\bpthread_create\b|\bSDL_CreateThread\w*\b|\bthrd_create\b")
SOURCE_ENDINGS = (".cpp", ".h", ".hpp", ".cc", ".c", ".inl")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def other_starts(src_root):
    found = []
    for dirpath, _dirs, files in os.walk(src_root):
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(dirpath, name)
            if os.path.relpath(path, src_root) in SHARED_START:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = strip_comments(f.read())
            for number, line in enumerate(text.splitlines(), 1):
                if START.search(line):
                    found.append(f"{os.path.relpath(path, src_root)}:{number}: {line.strip()}")
    return found


def self_test():
    cases = [
        ("a/x.cpp", "std::vector<std::thread> workers;\n", True),
        ("a/x.cpp", "auto f = std::async(std::launch::async, g);\n", True),
        ("a/x.cpp", "pthread_create(&t, nullptr, f, nullptr);\n", True),
        ("a/x.cpp", "std::thread::id me = std::this_thread::get_id();\n// std::thread t(f);\n", False),
        ("kts/thread.cpp", "std::thread thread;\n", False),
        ("kts/thread_linux.cpp", "int pthread_create(pthread_t *t, const pthread_attr_t *a, S s, void *p) {\n", False),
        ("kts/context.cpp", "std::thread thread;\n", True),
    ]
    for path, text, fails in cases:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
            if bool(other_starts(root)) != fails:
                raise SystemExit(f"self-test: {path} {text!r} should {'fail' if fails else 'pass'}")


def main():
    self_test()
    src_root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")
    found = other_starts(src_root)
    if found:
        print("Threads started outside kts::thread_create (use it: it returns nullptr instead of throwing):")
        for line in found:
            print("  " + line)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
