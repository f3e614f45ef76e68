// Shows one native message box and prints the answer: "message_box question" asks Yes/No,
// "message_box error" shows an Ok-only error box.
#include "kui/sdl/kui_sdl.h"

#include <cstdio>
#include <string_view>

int main(int argc, char **argv) {
    bool question = argc > 1 && std::string_view(argv[1]) == "question";
    auto answer = kui_sdl::message_box(question ? "Question" : "Fatal Error",
                                       question ? "Continue the export?" : "Something failed.", !question, !question);
    const char *names[] = {"Unknown", "Yes", "No", "Ok"};
    int i = int(answer);
    std::printf("answer %s\n", i >= 0 && i < 4 ? names[i] : "?");
    return 0;
}
