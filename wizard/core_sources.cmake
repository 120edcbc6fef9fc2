# The wizard's code but for main, as both the wizard's build and the fuzzers'
# compile it (paths relative to this directory).
set(WIZARD_CORE_SOURCES
    tqwiz.cpp tqwiz.h install_check.cpp
    intro_page.cpp intro_page.h
    install_page.cpp install_page.h
    install_worker.cpp install_worker.h output_text.h
    install_progress.cpp install_progress.h
    pictures.cpp pictures.h
    accessibility.cpp accessibility.h)
list(TRANSFORM WIZARD_CORE_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
