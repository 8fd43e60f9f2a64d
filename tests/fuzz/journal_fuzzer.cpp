// Any bytes as an editor's journal (or an older editor's recovery file),
// restored into an editor on a chain of two levels. A journal refused leaves
// the editor as it was. A journal taken is what the author gets back: its
// journal text restores into a fresh editor as the same text, and a save
// puts on disk exactly the levels it restored.
#include "editor.h"
#include "scratch.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const char level1[] = "One\n1\n1111111111111\n0\n";
const char level2[] = "Two\n2\n0000002000000\n2222222222222\n0\n";

void put(const char* name, const char* text)
{
    std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

void open(Editor& editor)
{
    std::string error;
    if (!editor.chain.open(".", error))
        fail(error.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const auto& entry : std::filesystem::directory_iterator("."))
        std::filesystem::remove_all(entry.path());
    put("level1.txt", level1);
    put("level2.txt", level2);
    std::string journal(reinterpret_cast<const char*>(data), size);

    Editor editor;
    open(editor);
    std::string before = editor.chain.recoveryText();
    std::string error;
    if (!restoreJournal(editor, journal, error)) {
        if (error.empty())
            fail("a refused journal gives no reason");
        if (editor.chain.recoveryText() != before || editor.chain.isModified() ||
            editor.setModified)
            fail("a refused journal changed the editor");
        return 0;
    }

    std::string again = journalText(editor);
    if (!again.empty()) {
        Editor fresh;
        open(fresh);
        if (!restoreJournal(fresh, again, error))
            fail("the journal of a restored editor is refused");
        if (journalText(fresh) != again)
            fail("the journal of a restored editor restores differently");
    }

    // Files the journal did not know are the author's to confirm: overwrite.
    if (editor.chain.isModified() && !editor.chain.save(error, true))
        fail(error.c_str());
    Chain saved;
    if (!saved.open(".", error))
        fail(error.c_str());
    if (saved.size() != editor.chain.size())
        fail("the saved chain has another number of levels");
    for (int i = 0; i < saved.size(); i++)
        if (!(saved.level(i) == editor.chain.level(i)))
            fail("a saved level reads differently from the one restored");
    return 0;
}
