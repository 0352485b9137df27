# JUCE is compiled once, into one static library that every executable and test links.
# The plug-in itself is the exception: juce_add_plugin compiles its own copy of the modules.

pkg_check_modules(OSV_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
  zlib flac ogg vorbis vorbisenc vorbisfile)

# Settings shared by the static library and the plug-in.
set(OSV_JUCE_DEFINITIONS
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_LV2=1
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

add_library(osv_juce STATIC)
target_link_libraries(osv_juce
  PRIVATE
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
    juce::juce_audio_basics juce::juce_audio_formats juce::juce_audio_processors
    juce::juce_dsp
  PUBLIC
    PkgConfig::OSV_JUCE_SYSTEM_LIBS juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    ${CMAKE_DL_LIBS} pthread rt)
# The tests and tools wait for messages with MessageManager::runDispatchLoopUntil, which JUCE offers only
# while modal loops are permitted; the plug-in, which has no use for them, compiles without (src/CMakeLists.txt).
target_compile_definitions(osv_juce PUBLIC ${OSV_JUCE_DEFINITIONS} JUCE_STANDALONE_APPLICATION=1
  JUCE_MODAL_LOOPS_PERMITTED=1)
set_target_properties(osv_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
# Re-export what the modules give their own sources, so that our code can include module headers.
target_include_directories(osv_juce INTERFACE $<TARGET_PROPERTY:osv_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(osv_juce INTERFACE $<TARGET_PROPERTY:osv_juce,COMPILE_DEFINITIONS>)

# Warnings for our own code only (JUCE's headers trip GCC 12 warnings we cannot fix).
function(osv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()
