# The wizard's code but for main, as both the wizard's build and the fuzzers'
# compile it (paths relative to this directory).
set(WIZARD_CORE_SOURCES tqwiz.cpp tqwiz.h install_progress.cpp install_progress.h accessibility.cpp accessibility.h)
list(TRANSFORM WIZARD_CORE_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
