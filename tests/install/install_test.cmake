# Run by the autocall_install test (cmake -P): installs, builds the consumer
# project against the installed tree and runs it. Fails at the first step
# that does not succeed.
function(qv_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(qv_out "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${QV_WORK_DIR}/prefix)
file(REMOVE_RECURSE ${QV_WORK_DIR})
qv_run("install" ${CMAKE_COMMAND} --install ${QV_BUILD_DIR} --prefix ${prefix} --component autocall)

# Configures and builds the project in source as another project would,
# against the installed package, in the folder binary.
function(qv_build_project what source binary)
  set(configure ${CMAKE_COMMAND} -S ${source} -B ${binary} -G ${QV_GENERATOR}
                -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${QV_BUILD_TYPE})
  if(QV_CONSUMER_FLAGS)
    # (set only when there are flags: an empty value would drop the
    # toolchain's own linker flags, such as the cross build's -static)
    list(APPEND configure "-DCMAKE_C_FLAGS=${QV_CONSUMER_FLAGS}"
         "-DCMAKE_CXX_FLAGS=${QV_CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${QV_CONSUMER_FLAGS}")
  endif()
  if(QV_TOOLCHAIN_FILE)
    # a cross toolchain searches packages under its root only: name the package
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${QV_TOOLCHAIN_FILE}
         -Dautocall_DIR=${prefix}/lib/cmake/autocall)
  endif()
  qv_run("configure ${what}" ${configure})
  qv_run("build ${what}" ${CMAKE_COMMAND} --build ${binary})
endfunction()

qv_build_project("the consumer" ${QV_CONSUMER_DIR} ${QV_WORK_DIR}/consumer)

foreach(program consumer_shared consumer_static)
  file(GLOB exe ${QV_WORK_DIR}/consumer/${program} ${QV_WORK_DIR}/consumer/${program}.exe)
  qv_run("${program}" ${QV_EMULATOR} ${exe})
  if(NOT qv_out MATCHES "autocall consumer: ok")
    message(FATAL_ERROR "${program} printed:\n${qv_out}")
  endif()
endforeach()

# The examples are a project of their own against the installed package.
qv_build_project("the examples" ${QV_EXAMPLES_DIR} ${QV_WORK_DIR}/examples)
qv_run("run the examples" ${CMAKE_CTEST_COMMAND} --test-dir ${QV_WORK_DIR}/examples
       --output-on-failure)

if(NOT QV_TOOLCHAIN_FILE)
  # pkg-config, as a plain makefile would use it
  find_program(pkg_config pkg-config REQUIRED)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  qv_run("pkg-config" ${pkg_config} --cflags --libs autocall)
  separate_arguments(flags UNIX_COMMAND "${qv_out} ${QV_CONSUMER_FLAGS}")
  qv_run("compile with pkg-config" ${QV_C_COMPILER} -std=c11 ${QV_CONSUMER_DIR}/consumer.c
         ${flags} -o ${QV_WORK_DIR}/consumer_pc)
  set(ENV{LD_LIBRARY_PATH} ${prefix}/lib)
  qv_run("consumer_pc" ${QV_WORK_DIR}/consumer_pc)

  # the shared library exports the dh* functions and nothing else
  find_program(nm nm REQUIRED)
  qv_run("nm" ${nm} -D --defined-only ${prefix}/lib/libautocall.so)
  string(REGEX MATCHALL "[0-9a-f]+ [TtDdBbRr] [A-Za-z_][A-Za-z0-9_]*" symbols "${qv_out}")
  foreach(symbol IN LISTS symbols)
    if(NOT symbol MATCHES " dh[A-Za-z]+$")
      message(FATAL_ERROR "libautocall.so exports ${symbol}")
    endif()
  endforeach()
  if(NOT qv_out MATCHES " T dhGetValue(@|\n)")
    message(FATAL_ERROR "libautocall.so does not export dhGetValue:\n${qv_out}")
  endif()

  # The documented export lists: libautocall.so the dh* functions that
  # autocall.h declares, libautocall-platform.so the names of its version
  # script; every one under the library's version node.
  file(STRINGS ${QV_SOURCE_DIR}/src/autocall/autocall.h decls REGEX "^[A-Za-z_ *]+ dh[A-Za-z]+\\(")
  set(want_autocall "")
  foreach(decl IN LISTS decls)
    string(REGEX MATCH "dh[A-Za-z]+\\(" name "${decl}")
    string(REPLACE "(" "" name "${name}")
    list(APPEND want_autocall ${name})
  endforeach()
  file(READ ${QV_SOURCE_DIR}/cmake/autocall-platform.map map)
  string(REGEX REPLACE "/\\*[^*]*\\*+([^/*][^*]*\\*+)*/" "" map "${map}")
  string(REGEX MATCH "global:([^}]*)local:" globals "${map}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" want_platform "${CMAKE_MATCH_1}")
  foreach(pair "libautocall.so:AUTOCALL_0:want_autocall"
               "libautocall-platform.so:AUTOCALL_PLATFORM_0:want_platform")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 lib)
    list(GET pair 1 node)
    list(GET pair 2 want_var)
    qv_run("nm ${lib}" ${nm} -D --defined-only ${prefix}/lib/${lib})
    string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [A-Za-z_][A-Za-z0-9_@]*" lines "${qv_out}")
    set(have "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" symbol "${line}")
      if(symbol STREQUAL "${node}@@${node}" OR symbol STREQUAL "${node}")
        continue()
      endif()
      if(NOT symbol MATCHES "@@${node}$")
        message(FATAL_ERROR "${lib} exports ${symbol} outside the version node ${node}")
      endif()
      string(REGEX REPLACE "@@.*" "" symbol "${symbol}")
      list(APPEND have ${symbol})
    endforeach()
    list(SORT have)
    set(want ${${want_var}})
    list(SORT want)
    if(NOT have STREQUAL want)
      message(FATAL_ERROR "${lib} exports\n  ${have}\nbut documents\n  ${want}")
    endif()
  endforeach()

  # Every installed header compiles alone with -I<prefix>/include, in every
  # language standard the README names, with the strictest warnings.
  file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/autocall/*.h)
  foreach(header IN LISTS headers)
    # (a declaration after it: an empty translation unit is not valid C)
    file(WRITE ${QV_WORK_DIR}/header.c "#include <${header}>\ntypedef int qv_header_test;\n")
    foreach(std c11 c17 c2x)
      qv_run("${header} in ${std}" ${QV_C_COMPILER} -std=${std} -Wall -Wextra -pedantic -Werror
             -I${prefix}/include -fsyntax-only ${QV_WORK_DIR}/header.c)
    endforeach()
    foreach(std c++11 c++14 c++17 c++20)
      qv_run("${header} in ${std}" ${QV_CXX_COMPILER} -x c++ -std=${std} -Wall -Wextra -pedantic
             -Werror -I${prefix}/include -fsyntax-only ${QV_WORK_DIR}/header.c)
    endforeach()
  endforeach()
  # ... and before C11 or C++11 each stops at one clear message.
  foreach(header IN LISTS headers)
    file(WRITE ${QV_WORK_DIR}/header.c "#include <${header}>\n")
    foreach(compile "${QV_CXX_COMPILER};-x;c++;-std=c++98" "${QV_C_COMPILER};-std=c99")
      execute_process(COMMAND ${compile} -I${prefix}/include -fsyntax-only ${QV_WORK_DIR}/header.c
                      RESULT_VARIABLE rc ERROR_VARIABLE err)
      string(REGEX MATCHALL "error:" errors "${err}")
      list(LENGTH errors count)
      if(rc EQUAL 0 OR NOT err MATCHES "need C(\\+\\+)?11 or later" OR count GREATER 1)
        message(FATAL_ERROR "${compile} of ${header} did not stop at one #error:\n${err}")
      endif()
    endforeach()
  endforeach()

  # The static archives through autocall-static.pc: a program with no shared
  # library of the package among its needs.
  qv_run("pkg-config --static" ${pkg_config} --cflags --libs autocall-static)
  separate_arguments(flags UNIX_COMMAND "${qv_out} ${QV_CONSUMER_FLAGS}")
  qv_run("compile with autocall-static.pc" ${QV_C_COMPILER} -std=c11
         ${QV_CONSUMER_DIR}/consumer.c ${flags} -o ${QV_WORK_DIR}/consumer_pc_static)
  qv_run("readelf" readelf -d ${QV_WORK_DIR}/consumer_pc_static)
  if(qv_out MATCHES "libautocall")
    message(FATAL_ERROR "the static program needs a shared library of the package:\n${qv_out}")
  endif()
  unset(ENV{LD_LIBRARY_PATH})
  qv_run("consumer_pc_static" ${QV_WORK_DIR}/consumer_pc_static)

  # A C-only CMake project links the static target.
  qv_build_project("the C-only consumer" ${QV_CONSUMER_DIR}_c ${QV_WORK_DIR}/consumer_c)
  qv_run("consumer_c_static" ${QV_WORK_DIR}/consumer_c/consumer_c_static)

  # -rpath to the prefix with --as-needed: the program needs libautocall.so
  # only, which finds the layer beside itself.
  qv_run("pkg-config" ${pkg_config} --cflags --libs autocall)
  separate_arguments(flags UNIX_COMMAND "${qv_out} ${QV_CONSUMER_FLAGS}")
  qv_run("compile with --as-needed" ${QV_C_COMPILER} -std=c11 ${QV_CONSUMER_DIR}/dh_only.c
         -Wl,--as-needed ${flags} -Wl,-rpath,${prefix}/lib -o ${QV_WORK_DIR}/dh_only)
  qv_run("dh_only" ${QV_WORK_DIR}/dh_only)
  if(NOT qv_out MATCHES "dh only: ok")
    message(FATAL_ERROR "dh_only printed:\n${qv_out}")
  endif()

  # The README's C examples, as a reader copies them: each block after a
  # "<!-- example: NAME -->" line, built with pkg-config and run.
  file(STRINGS ${QV_SOURCE_DIR}/README.md readme)
  set(name "")
  set(code "")
  set(examples "")
  foreach(line IN LISTS readme)
    if(line MATCHES "^<!-- example: ([A-Za-z0-9_]+[.]c) -->$")
      set(name ${CMAKE_MATCH_1})
      set(code "")
    elseif(name AND line MATCHES "^    (.*)$")
      string(APPEND code "${CMAKE_MATCH_1}\n")
    elseif(name AND code AND NOT line STREQUAL "")
      file(WRITE ${QV_WORK_DIR}/${name} "${code}")
      list(APPEND examples ${name})
      set(name "")
    endif()
  endforeach()
  if(NOT examples)
    message(FATAL_ERROR "the README has no example blocks")
  endif()
  qv_run("pkg-config" ${pkg_config} --cflags --libs autocall)
  separate_arguments(flags UNIX_COMMAND "${qv_out} ${QV_CONSUMER_FLAGS}")
  foreach(example IN LISTS examples)
    qv_run("README ${example}" ${QV_C_COMPILER} -std=c11 -Wall -Wextra -Werror
           ${QV_WORK_DIR}/${example} ${flags} -Wl,-rpath,${prefix}/lib
           -o ${QV_WORK_DIR}/${example}.out)
    qv_run("run README ${example}" ${QV_WORK_DIR}/${example}.out)
    if(example STREQUAL "first.c" AND NOT qv_out MATCHES "^1 entry")
      message(FATAL_ERROR "the README's first example printed:\n${qv_out}")
    endif()
  endforeach()
endif()
