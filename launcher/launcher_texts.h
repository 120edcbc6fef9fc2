#pragma once

// The launcher's lines that more than one of its steps prints.

constexpr const char *kExtractingLine = "\n Extracting native installer to '%s'\n";
constexpr const char *kExtractionErrorLine = "\n ERROR : file extraction to %s :%d\n";
constexpr const char *kDamagedAdvice = ": download it again; nothing installed.\n";
