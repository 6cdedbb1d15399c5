/*
 * Owns SDL's start-up and the GUI window for the program's life. sdl_session starts the timer,
 * video and game-controller subsystems and quits them only if they started. station_window asks
 * for a double-buffered OpenGL ES 2.0 context, creates the window and context, then the GUI
 * library's context and its SDL2 and OpenGL3 back-ends. Its destructor tears these down in reverse
 * order, so it must be built after a working sdl_session and destroyed before it.
 */
#include "app/station_window.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "app/dictionary/dictionary.h"

sdl_session::sdl_session() { ok = SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0; }

sdl_session::~sdl_session() {
    if (ok) SDL_Quit();
}

station_window::station_window(bool full_screen) {
    // These attributes take effect only when set before the window and context are created.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (full_screen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = SDL_CreateWindow(get_localized_text("APP_WINDOW_TITLE"), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              width, height, flags);
    gl_context = SDL_GL_CreateContext(window);
    SDL_GL_MakeCurrent(window, gl_context);
    // An interval of 1 ties each buffer swap to the display's refresh.
    SDL_GL_SetSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keyboard navigation drives every screen from the keypad. This GUI library
    // version has no docking or multi-viewports, so those stay off.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // With no file name the GUI library neither reads nor writes a settings file.
    io.IniFilename = nullptr;
    ImGui::StyleColorsLight();
    ImGui::GetStyle().FrameBorderSize = 1.0f;

    ImGui_ImplSDL2_InitForOpenGL(window, gl_context);
    // GLSL version 100 is the shader language of the OpenGL ES 2.0 context requested above.
    ImGui_ImplOpenGL3_Init("#version 100");
}

station_window::~station_window() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    // Either handle may be null when creation failed.
    if (gl_context) SDL_GL_DeleteContext(gl_context);
    if (window) SDL_DestroyWindow(window);
}
