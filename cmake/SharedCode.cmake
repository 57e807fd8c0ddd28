# A static library that links JUCE modules privately carries the compiled modules. A program that
# links such a library must see the same headers and configuration flags, but must not compile
# the module sources a second time: take the library's include directories and compile
# definitions (evaluated transitively) and link its objects.
function(tessaline_link_juce_library target library)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_OPTIONS>)
    target_link_libraries(${target} PRIVATE ${library})
    tessaline_precompile_framework(${target})
endfunction()

# The framework's headers, parsed once for a target of several files rather than once in each
# file. (A program cannot share its library's parse: one is compiled for a program, the other for
# a shared library.) The framework's own module sources set options before they include those
# headers, so they are compiled as they are.
function(tessaline_precompile_framework target)
    get_target_property(sources ${target} SOURCES)
    list(LENGTH sources numSources)
    if(numSources LESS 3)
        return()
    endif()

    target_precompile_headers(${target} PRIVATE <juce_audio_utils/juce_audio_utils.h> <juce_dsp/juce_dsp.h>)
    file(GLOB module_sources "${JUCE_MODULES_DIR}/*/*.cpp")
    get_target_property(directory ${target} SOURCE_DIR)
    set_source_files_properties(${module_sources} DIRECTORY ${directory} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
