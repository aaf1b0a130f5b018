#!/usr/bin/env python3
"""run.py CHECK CONFIG CXX AR: tools/check-layers against small trees and
libraries under the build's own rules (CONFIG, the build's layers.conf, with
its root, libraries and temporary exceptions swapped for the fixture's)."""

import os
import subprocess
import sys
import tempfile

CHECK, CONFIG, CXX, AR = sys.argv[1:5]

# (case, files, the faults expected: a piece of each check-layers line, none for a pass).
INCLUDE_CASES = [
    ("group_includes_core",
     {"commands/level1/a.cpp": '#include "core/entry.h"', "core/entry.h": ""},
     ['commands/level1/a.cpp:1: layer commands_level1 includes "core/entry.h" (layer core)']),
    ("group_includes_other_group",
     {"commands/level1/a.cpp": '#include "commands/level2/b.h"', "commands/level2/b.h": ""},
     ['commands/level1/a.cpp:1: layer commands_level1 includes "commands/level2/b.h" (layer commands_level2)']),
    ("group_includes_list",
     {"commands/level1/a.cpp": '#include "commands/groups.h"', "commands/groups.h": ""},
     ['layer commands_level1 includes "commands/groups.h" (layer commands)']),
    ("core_includes_a_group",
     {"core/a.cpp": '#include "commands/level1/level1.h"', "commands/level1/level1.h": ""},
     ['core/a.cpp:1: layer core includes "commands/level1/level1.h" (layer commands_level1)']),
    ("core_includes_other_list_file",
     {"core/a.cpp": '#include "commands/other.h"', "commands/other.h": ""},
     ['core/a.cpp:1: layer core includes "commands/other.h" (layer commands)']),
    ("support_includes_group",
     {"support/a.h": '#include "commands/level1/x.h"', "commands/level1/x.h": ""},
     ['layer support includes "commands/level1/x.h" (layer commands_level1)']),
    ("utility_includes_support",
     {"utility/a.h": '#include "support/x.h"', "support/x.h": ""},
     ['layer utility includes "support/x.h" (layer support)']),
    ("uefi_includes_utility",
     {"uefi/a.h": '#include "utility/x.h"', "utility/x.h": ""},
     ['layer uefi includes "utility/x.h" (layer utility)']),
    ("host_includes_utility",
     {"host/a.cpp": '#include "utility/x.h"', "utility/x.h": ""},
     ['host/a.cpp:1: layer host includes "utility/x.h" (layer utility)']),
    ("layer_includes_host",
     {"support/a.cpp": '#include "host/platform.h"', "host/platform.h": "", "tests/t.h": "",
      "support/b.cpp": '#include "tests/t.h"'},
     ['layer support includes "host/platform.h" (layer host)',
      'support/b.cpp:1: layer support includes "tests/t.h" (no layer)']),
    ("missing_header",
     {"support/a.cpp": '#include "support/gone.h"'},
     ['support/a.cpp:1: "support/gone.h" is not a file of any layer']),
    ("allowed_uses",
     {"uefi/base.h": "", "utility/u.h": '#include "uefi/base.h"',
      "support/s.h": '#include "utility/u.h"\n#include "uefi/base.h"',
      "commands/level1/l.h": "", "commands/level1/a.cpp":
          '#include "commands/level1/l.h"\n#include "support/s.h"\n#include "l.h"\n#include <stddef.h>',
      "commands/groups.h": '#include "support/s.h"',
      "commands/groups.cpp": '#include "commands/groups.h"\n#include "commands/level1/l.h"',
      "core/a.cpp": '#include "commands/groups.h"\n#include "support/s.h"'},
     []),
    # The build declares a layer for every folder under commands/; one it has
    # not (it has not seen it yet) holds no layer's files.
    ("undeclared_folder",
     {"commands/zz9/a.cpp": '#include "commands/level1/l.h"', "commands/level1/l.h": ""},
     ["commands/zz9/a.cpp: in no layer"]),
]

# Symbol fixtures: a library per layer; commands_level1 calls support (allowed),
# core (not) and a function no layer defines (from outside: allowed).
SYMBOL_SOURCES = {
    "support": 'extern "C" int SupportThing() { return 1; }',
    "core": 'extern "C" int CoreThing() { return 2; }',
    "commands_level1": 'extern "C" int SupportThing(); extern "C" int CoreThing(); extern "C" int Outside();\n'
                       'extern "C" int GroupRun() { return SupportThing() + CoreThing() + Outside(); }',
    "commands_level2": 'extern "C" int SupportThing();\n'
                       'extern "C" int OtherRun() { return SupportThing(); }',
}


def rules(root, extra=""):
    """The build's rules over ROOT: no libraries, no temporary exceptions."""
    lines = []
    with open(CONFIG) as f:
        for line in f:
            words = line.split()
            if not words or words[0] in ("library", "temporary"):
                continue
            if words[0] == "root":
                line = f"root {root}\n"
            elif words[0] == "generated":
                line = f"generated {root}/generated\n"
            lines.append(line)
    path = os.path.join(root, "layers.conf")
    with open(path, "w") as f:
        f.write("".join(lines) + extra)
    return path


def check(mode, config):
    r = subprocess.run([sys.executable, CHECK, mode, config], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    return r.returncode, r.stdout


def expect(case, code, output, faults):
    lines = [l for l in output.splitlines() if "use(s) past" not in l]
    problems = []
    if faults and code == 0:
        problems.append("passed, should have failed")
    if not faults and code != 0:
        problems.append("failed, should have passed")
    for fault in faults:
        if not any(fault in l for l in lines):
            problems.append(f"no fault '{fault}'")
    if len(lines) != len(faults):
        problems.append(f"{len(lines)} line(s) for {len(faults)} fault(s)")
    for p in problems:
        print(f"{case}: {p}\n{output}")
    return not problems


def main():
    ok = True
    with tempfile.TemporaryDirectory() as scratch:
        for case, files, faults in INCLUDE_CASES:
            root = os.path.join(scratch, case)
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                with open(os.path.join(root, name), "w") as f:
                    f.write(text + "\n")
            ok &= expect(f"includes.{case}", *check("includes", rules(root)), faults)

        # A temporary exception lets exactly its own include through.
        root = os.path.join(scratch, "temporary")
        for case, extra, faults in [
                ("temporary.listed", "temporary include core/a.cpp commands/level1/l.h\n", []),
                ("temporary.other_file", "temporary include core/b.cpp commands/level1/l.h\n",
                 ['layer core includes "commands/level1/l.h"'])]:
            os.makedirs(os.path.join(root, "core"), exist_ok=True)
            os.makedirs(os.path.join(root, "commands/level1"), exist_ok=True)
            with open(os.path.join(root, "core/a.cpp"), "w") as f:
                f.write('#include "commands/level1/l.h"\n')
            open(os.path.join(root, "commands/level1/l.h"), "w").close()
            ok &= expect(f"includes.{case}", *check("includes", rules(root, extra)), faults)

        root = os.path.join(scratch, "symbols")
        os.makedirs(root)
        libraries = ""
        for layer, text in SYMBOL_SOURCES.items():
            src, obj, lib = (os.path.join(root, f"{layer}{s}") for s in (".cpp", ".o", ".a"))
            with open(src, "w") as f:
                f.write(text + "\n")
            subprocess.run([CXX, "-c", src, "-o", obj], check=True)
            subprocess.run([AR, "rcs", lib, obj], check=True)
            libraries += f"library {layer} {lib}\n"
        ok &= expect("symbols.group_calls_core", *check("symbols", rules(root, libraries)),
                     ["layer commands_level1 calls CoreThing, defined in core"])
        ok &= expect("symbols.temporary", *check("symbols", rules(
            root, libraries + "temporary call commands_* core\n")), [])
    print("all cases pass" if ok else "failures above")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
