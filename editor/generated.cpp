// A generated wall as a start for the author's own: the level generator's
// one wall, put in place of the one shown as a single step.
#include "editing.h"
#include "generate.h"

#include <algorithm>
#include <chrono>
#include <random>

using editing::refusedBy;
using editing::say;

void generateRequested(Editor& editor)
{
    // 1 to 4: the checker's words, gentle to very hard; a gentle wall has
    // some bricks to break.
    const DifficultyBand& asked = difficultyBands[std::clamp(editor.generateAsked, 1, 4) - 1];
    double low = std::max(asked.low, 0.2), high = asked.high;
    editor.generateAsked = 0;
    Chain& chain = editor.chain;
    int shown = editor.current;

    GenerateRequest request;
    request.levels = chain.size();
    request.to = high;
    request.room = 1; // a wall asked for as hard is hard, not nearly so
    request.seed = editor.generateSeed;
    if (!request.seed)
        request.seed =
            std::random_device()() ^
            static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    request.avoid = shippedWalls(editor.installation.setsDir);
    for (int i = 0; i < chain.size(); i++)
        if (i != shown)
            request.avoid.push_back(chain.level(i));
    GeneratedLevel made;
    std::string why;
    if (!generateWall(request, shown + 1, low, high, made, why)) {
        say(editor,
            "No " + std::string(asked.word) + " wall was found for level " +
                std::to_string(shown + 1) + ": " + why + ".",
            true);
        return;
    }
    chain.beginStroke();
    int refused = chain.setTitle(shown, made.level.title);
    for (int r = 0; r < wallRows && refused < 0; r++)
        for (int c = 0; c < wallColumns && refused < 0; c++)
            if (chain.level(shown).cells[r][c] != made.level.cells[r][c])
                refused = chain.setCell(shown, r, c, made.level.cells[r][c]);
    chain.endStroke();
    if (refused >= 0) {
        refusedBy(editor, refused);
        return;
    }
    say(editor, "A generated wall, " + made.level.title + ": " + asked.word + " for a typical " +
                    "player (difficulty " + formatFigure(made.difficulty.difficulty, "%.2f", "") +
                    "), proven finishable. Ctrl+Z takes it back.");
}
