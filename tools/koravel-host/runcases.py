"""runcases.py - runs the cases of a program test: every function case_NAME of
its module, in name order, or the one the command line names."""
import sys


def run(namespace, case=None):
    """Runs case_CASE of namespace (a module's globals()), or every case_* when case is
    None; exits naming the cases when there is no such case. Prints "ok" at the end."""
    cases = {k[5:]: v for k, v in namespace.items() if k.startswith("case_")}
    for name in [case] if case else sorted(cases):
        if name not in cases:
            sys.exit("unknown case %r; cases: %s" % (name, ", ".join(sorted(cases))))
        cases[name]()
    print("ok")
