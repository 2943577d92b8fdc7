#pragma once
// A piece of C as real code has it (a comment over lines, a function, a
// struct): the Hilitor benchmarks repeat it into big files.
inline const char *kChunk =
    "#include <stdio.h>\n"
    "#include <stdlib.h>\n"
    "\n"
    "/* A block comment that explains what the next function does,\n"
    " * over a few lines, as real code has. */\n"
    "static int count_words(const char *text, size_t length)\n"
    "{\n"
    "    int words = 0; // words seen so far\n"
    "    for (size_t i = 0; i < length; ++i) {\n"
    "        if (text[i] == ' ' || text[i] == '\\n')\n"
    "            words++;\n"
    "    }\n"
    "    printf(\"counted %d words in \\\"%s\\\"\\n\", words, text);\n"
    "    return words;\n"
    "}\n"
    "\n"
    "struct record { unsigned long id; char name[32]; double score; };\n"
    "\n";
