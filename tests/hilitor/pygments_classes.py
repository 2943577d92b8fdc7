#!/usr/bin/env python3
# What Pygments' C++ lexer makes of each character of each file named on the
# command line: one line per file, one letter per character: c comment,
# s string or character literal, p preprocessor line or string prefix (not
# compared), . anything else.
import sys

from pygments import lex
from pygments.lexers import CppLexer
from pygments.token import Comment, String

for path in sys.argv[1:]:
    with open(path, encoding='utf-8') as f:
        text = f.read()
    out = []
    for token, value in lex(text, CppLexer(stripnl=False, ensurenl=False)):
        if token in Comment.Preproc or token in Comment.PreprocFile or token in String.Affix:
            letter = 'p'
        elif token in Comment:
            letter = 'c'
        elif token in String:
            letter = 's'
        else:
            letter = '.'
        out.append(letter * len(value))
    line = ''.join(out)
    if len(line) != len(text):
        sys.exit('%s: %d classes for %d characters' % (path, len(line), len(text)))
    print(line)
