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
    // The words' bands on the checker's scale, gentle to very hard.
    const double lows[] = {0.2, 0.5, 1.5, 3}, highs[] = {0.5, 1.5, 3, 6};
    const char* words[] = {"gentle", "fair", "hard", "very hard"};
    int band = std::clamp(editor.generateAsked, 1, 4) - 1;
    editor.generateAsked = 0;
    Chain& chain = editor.chain;
    int shown = editor.current;

    GenerateRequest request;
    request.levels = chain.size();
    request.to = highs[band];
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
    if (!generateWall(request, shown + 1, lows[band], highs[band], made, why)) {
        say(editor,
            "No " + std::string(words[band]) + " wall was found for level " +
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
    say(editor, "A generated wall, " + made.level.title + ": " + words[band] + " for a typical " +
                    "player (difficulty " + formatFigure(made.difficulty.difficulty, "%.2f", "") +
                    "), proven finishable. Ctrl+Z takes it back.");
}
