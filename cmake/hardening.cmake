# What a released program is expected to carry against memory-safety exploits: a stack
# protector, checked libc calls, read-only relocations bound at start-up, control-flow
# protection where the CPU has it, and an address-randomisable image. None of these changes a
# floating-point operation, so the terrain's exactness flags beside them keep their meaning
# (the pinned field digests run on this build). Every flag is tried first, so a compiler or
# linker without one builds without it. Included from CMakeLists.txt before the targets.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(WORLDGEN_HARDENING "Build with stack protector, fortified libc calls, full RELRO and the like" ON)

# Tried with warnings as errors: clang accepts a flag it has no use for on the target with only a
# warning ("argument unused during compilation"), and such a flag protects nothing.
function(worldgen_add_compile_flag flag)
  string(MAKE_C_IDENTIFIER "compiler_takes${flag}" result)
  set(CMAKE_REQUIRED_FLAGS -Werror)
  check_cxx_compiler_flag(${flag} ${result})
  if(${result})
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${flag}>")
  endif()
endfunction()

function(worldgen_add_link_flag flag)
  string(MAKE_C_IDENTIFIER "linker_has${flag}" result)
  check_linker_flag(CXX ${flag} ${result})
  if(${result})
    add_link_options(${flag})
  endif()
endfunction()

if(MINGW)
  # The link time stamp is the one thing that makes two builds of the same source differ.
  worldgen_add_link_flag(LINKER:--no-insert-timestamp)
endif()

if(WORLDGEN_HARDENING)
  if(MSVC)
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:/GS;/guard:cf>")
    add_link_options(/guard:cf /DYNAMICBASE /NXCOMPAT /HIGHENTROPYVA)
  else()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    check_pie_supported(LANGUAGES CXX)
    worldgen_add_compile_flag(-fstack-protector-strong)
    if(MINGW AND compiler_takes_fstack_protector_strong)
      # MinGW's C library has no stack protector of its own: the driver links GCC's libssp
      # when the link line asks for the protector too.
      add_link_options(-fstack-protector-strong)
    endif()
    if(MINGW)
      # ASLR with 64-bit entropy, and no code run from data pages.
      worldgen_add_link_flag(LINKER:--dynamicbase)
      worldgen_add_link_flag(LINKER:--nxcompat)
      if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        worldgen_add_link_flag(LINKER:--high-entropy-va)
      endif()
    else()
      # Where compilers implement it: clang for Linux and FreeBSD alone (on macOS it probes
      # large frames by default, through the system's ___chkstk_darwin).
      if(CMAKE_SYSTEM_NAME MATCHES "^(Linux|FreeBSD)$")
        worldgen_add_compile_flag(-fstack-clash-protection)
      endif()
      if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
        worldgen_add_compile_flag(-fcf-protection)
      elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
        worldgen_add_compile_flag(-mbranch-protection=standard)
      endif()
      # Level 3 checks sizes known only at run time; it needs the compiler's dynamic object
      # size. Fortified calls need optimisation (glibc warns otherwise), so Debug goes without.
      check_cxx_source_compiles(
        "#if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size)
         #error no dynamic object size
         #endif
         int main() { return 0; }"
        compiler_has_dynamic_object_size)
      if(compiler_has_dynamic_object_size)
        set(fortify_level 3)
      else()
        set(fortify_level 2)
      endif()
      add_compile_options(
        "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify_level}>")
      # ELF's flags: macOS's loader makes bound pointers read-only and the stack not executable
      # by itself, and Zig's linker takes these for macOS only to ignore them.
      if(NOT APPLE)
        worldgen_add_link_flag(LINKER:-z,relro)
        worldgen_add_link_flag(LINKER:-z,now)
        worldgen_add_link_flag(LINKER:-z,noexecstack)
      endif()
      # Our objects carry no compiler banner; the C runtime's start files still do, hence
      # worldgen_drop_comment_section below.
      worldgen_add_compile_flag(-fno-ident)
    endif()
  endif()
endif()

# The .comment section holds only the compilers' version strings: nothing at run time reads
# it, and distributions strip it from what they ship.
function(worldgen_drop_comment_section target)
  if(WORLDGEN_HARDENING AND CMAKE_OBJCOPY AND NOT WIN32 AND NOT APPLE)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
                       VERBATIM)
  endif()
endfunction()
