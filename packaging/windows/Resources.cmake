# Windows resources of the programs and libraries: a version resource for
# each, and the program icon (IDI_ICON1, which Qt also takes as the windows'
# icon) for the host. The module has its own (module/plugin/win), with the
# type library. Run at the end of the top-level directory, when every target
# exists.
set(ORVA_WINDOWS_RESOURCE_TARGETS
  "orvais-host|物业管理信息系统|VFT_APP|icon"
  "orvais-dbcheck|数据库检查|VFT_APP|icon"
  "fbdata|数据访问|VFT_DLL|"
  "formkit|窗体组件|VFT_DLL|"
  "demo-largedb|演示数据库生成|VFT_APP|")

function(orva_add_windows_resources)
  set(ORVA_RC_VERSION ${PROJECT_VERSION}.0)
  string(REPLACE "." "," ORVA_RC_VERSION_COMMAS ${ORVA_RC_VERSION})
  foreach(entry IN LISTS ORVA_WINDOWS_RESOURCE_TARGETS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 target)
    list(GET parts 1 ORVA_RC_DESCRIPTION)
    list(GET parts 2 ORVA_RC_FILETYPE)
    list(GET parts 3 icon)
    if(NOT TARGET ${target})
      continue()
    endif()
    set(ORVA_RC_NAME ${target})
    if(ORVA_RC_FILETYPE STREQUAL "VFT_APP")
      set(ORVA_RC_FILE ${target}.exe)
    else()
      set(ORVA_RC_FILE lib${target}.dll)
    endif()
    set(ORVA_RC_ICON "")
    if(icon)
      set(ORVA_RC_ICON "IDI_ICON1 ICON \"${CMAKE_SOURCE_DIR}/packaging/windows/orvais-host.ico\"")
    endif()
    set(rc ${CMAKE_BINARY_DIR}/windows-resources/${target}.rc)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL orva_add_windows_resources)
