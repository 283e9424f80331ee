"""Prints the fenced code blocks of one language from a Markdown file, so
that the tests can run a readme's examples as they are written.

  code_blocks.py FILE LANGUAGE [HEADING]

With HEADING, only the blocks under the heading of that exact text (up to
the next heading of the same or a higher level). Blocks are printed one
after the other; exit status 1 when there is none.
"""

import re
import sys


def code_blocks(text, language, heading=None):
    """The blocks' texts, in order."""
    blocks, block, fence, level = [], None, None, None
    inside = heading is None
    for line in text.splitlines(keepends=True):
        if fence is not None:  # in a block: only its closing fence counts
            if line.rstrip("\n") == "```":
                if block is not None:
                    blocks.append("".join(block))
                block, fence = None, None
            elif block is not None:
                block.append(line)
            continue
        if line.startswith("```"):
            fence = line[3:].strip()
            block = [] if inside and fence == language else None
            continue
        found = re.match(r"(#+) (.*)$", line.rstrip("\n"))
        if found and heading is not None:
            if found.group(2) == heading:
                inside, level = True, len(found.group(1))
            elif inside and len(found.group(1)) <= level:
                inside = False
    return blocks


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[0], encoding="utf-8") as f:
        blocks = code_blocks(f.read(), argv[1], argv[2] if len(argv) == 3 else None)
    sys.stdout.write("".join(blocks))
    return 0 if blocks else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
