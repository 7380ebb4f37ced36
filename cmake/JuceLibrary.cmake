# JUCE compiled once into one static library that every target links.

add_library(juce_static STATIC)

target_link_libraries(juce_static
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_audio_basics
        juce::juce_audio_devices
    PUBLIC
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        juce::juce_recommended_config_flags
)

target_compile_definitions(juce_static
    PUBLIC
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_DARK_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_APPLICATION_NAME_STRING="Padlinks Routa"
        JUCE_APPLICATION_VERSION_STRING="2.05"
    INTERFACE
        $<TARGET_PROPERTY:juce_static,COMPILE_DEFINITIONS>
)

# JUCE's headers are system headers for us: their warnings are not ours.
target_include_directories(juce_static SYSTEM
    INTERFACE $<TARGET_PROPERTY:juce_static,INCLUDE_DIRECTORIES>)

# Silence JUCE's own warnings; never make them errors.
target_compile_options(juce_static PRIVATE -w)

set_target_properties(juce_static PROPERTIES POSITION_INDEPENDENT_CODE ON)
