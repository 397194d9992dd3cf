# Gathers what the Windows installer installs into one folder (STAGE): the
# programs, the module and the shared layers from BIN, every DLL they need
# (found with objdump in the Windows prefix and the MinGW run-time folders),
# Qt's platform and style plug-ins and every image plug-in of the tool chain
# (the picture import offers each format Qt can read: JPEG, GIF, TIFF, WebP,
# ICO besides Qt's own BMP and PNG), the Firebird client with its embedded
# engine, character sets and messages, and the demo schema.
#
# cmake -DBIN=... -DPREFIX=... -DSTAGE=... -DOBJDUMP=... -DRUNTIME_DIRS=a;b
#       -DSQL_DIR=... [-DSTRIP=...] -P stage.cmake
cmake_minimum_required(VERSION 3.25)
foreach(v BIN PREFIX STAGE OBJDUMP SQL_DIR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "stage.cmake needs -D${v}=")
  endif()
endforeach()
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})

set(programs ${BIN}/orvais-host.exe ${BIN}/orvais-dbcheck.exe)
set(libraries ${BIN}/ORVACorpInfo.dll ${BIN}/libfbdata.dll ${BIN}/libformkit.dll)
file(GLOB imageformats ${PREFIX}/plugins/imageformats/*.dll)
foreach(format qjpeg qgif qtiff qwebp)
  if(NOT EXISTS ${PREFIX}/plugins/imageformats/${format}.dll)
    message(FATAL_ERROR "the tool chain has no image plug-in ${format}.dll")
  endif()
endforeach()
set(plugins
  ${PREFIX}/plugins/platforms/qwindows.dll
  ${PREFIX}/plugins/styles/qwindowsvistastyle.dll
  ${imageformats})
set(engine ${PREFIX}/firebird/plugins/engine12.dll ${PREFIX}/firebird/intl/fbintl.dll)

# Every DLL the files need, found by name without regard to case (as
# Windows looks them up; CMake's own search compares the case on Linux).
# A name found in none of the folders is one of Windows' own.
set(index_names)
foreach(dir ${BIN} ${PREFIX}/bin ${PREFIX}/firebird ${RUNTIME_DIRS})
  file(GLOB dlls ${dir}/*.dll)
  foreach(dll IN LISTS dlls)
    get_filename_component(name ${dll} NAME)
    string(TOLOWER ${name} key)
    if(NOT DEFINED found_${key})
      set(found_${key} ${dll})
    endif()
  endforeach()
endforeach()
set(queue ${programs} ${libraries} ${plugins} ${engine})
set(seen)
set(needed)
while(queue)
  list(POP_FRONT queue file)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${dump}")
  foreach(line IN LISTS names)
    string(REGEX REPLACE "DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" key)
    if(key IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${key})
    if(DEFINED found_${key})
      list(APPEND needed ${found_${key}})
      list(APPEND queue ${found_${key}})
    endif()
  endforeach()
endwhile()

file(COPY ${programs} ${libraries} DESTINATION ${STAGE})
foreach(dll IN LISTS needed)
  get_filename_component(dir ${dll} DIRECTORY)
  if(NOT dir STREQUAL BIN)
    file(COPY ${dll} DESTINATION ${STAGE})
  endif()
endforeach()
file(COPY ${PREFIX}/plugins/platforms/qwindows.dll DESTINATION ${STAGE}/platforms)
file(COPY ${PREFIX}/plugins/styles/qwindowsvistastyle.dll DESTINATION ${STAGE}/styles)
file(COPY ${imageformats} DESTINATION ${STAGE}/imageformats)
# The client finds its engine, character sets and messages beside itself.
file(COPY ${PREFIX}/firebird/plugins DESTINATION ${STAGE})
file(COPY ${PREFIX}/firebird/intl DESTINATION ${STAGE})
# The engine and the character sets load ICU by name at run time.
file(GLOB icu ${PREFIX}/firebird/icu*.dll)
file(COPY ${icu} DESTINATION ${STAGE})
file(COPY ${PREFIX}/firebird/firebird.msg ${PREFIX}/firebird/firebird.conf ${PREFIX}/firebird/plugins.conf
          ${PREFIX}/firebird/databases.conf DESTINATION ${STAGE})
# Without their debugging information (the build keeps it).
if(STRIP)
  foreach(file IN LISTS programs libraries)
    get_filename_component(name ${file} NAME)
    execute_process(COMMAND ${STRIP} --strip-debug ${STAGE}/${name} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "strip failed on ${name}")
    endif()
  endforeach()
endif()
file(GLOB sql ${SQL_DIR}/*.sql)
file(COPY ${sql} DESTINATION ${STAGE}/sql)
