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

set(configure ${CMAKE_COMMAND} -S ${QV_CONSUMER_DIR} -B ${QV_WORK_DIR}/consumer -G ${QV_GENERATOR}
              -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${QV_BUILD_TYPE}
              "-DCMAKE_C_FLAGS=${QV_CONSUMER_FLAGS}" "-DCMAKE_CXX_FLAGS=${QV_CONSUMER_FLAGS}"
              "-DCMAKE_EXE_LINKER_FLAGS=${QV_CONSUMER_FLAGS}")
if(QV_TOOLCHAIN_FILE)
  # a cross toolchain searches packages under its root only: name the package
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${QV_TOOLCHAIN_FILE}
       -Dautocall_DIR=${prefix}/lib/cmake/autocall)
endif()
qv_run("configure the consumer" ${configure})
qv_run("build the consumer" ${CMAKE_COMMAND} --build ${QV_WORK_DIR}/consumer)

foreach(program consumer_shared consumer_static)
  file(GLOB exe ${QV_WORK_DIR}/consumer/${program} ${QV_WORK_DIR}/consumer/${program}.exe)
  qv_run("${program}" ${QV_EMULATOR} ${exe})
  if(NOT qv_out MATCHES "autocall consumer: ok")
    message(FATAL_ERROR "${program} printed:\n${qv_out}")
  endif()
endforeach()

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
endif()
