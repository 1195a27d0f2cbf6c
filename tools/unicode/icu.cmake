# KAVRI_ICU_LIBS: ICU's common library, which the Unicode benchmarks compare
# against (native build only; nothing else links ICU).
set(KAVRI_ICU_LIBS "")
if(NOT WIN32)
  find_library(KAVRI_ICUUC_LIBRARY icuuc)
  if(KAVRI_ICUUC_LIBRARY)
    set(KAVRI_ICU_LIBS ${KAVRI_ICUUC_LIBRARY})
  endif()
endif()
