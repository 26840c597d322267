# Writes the site's service worker (SITE/sw.js) from TEMPLATE: the files it keeps, which are
# every file of the site, and a version that changes whenever one of them does.
#   cmake -DSITE=DIR -DTEMPLATE=sw.js.in -P write_service_worker.cmake
file(GLOB files RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(digests "")
set(quoted "'./'")
foreach(file IN LISTS files)
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests "${file} ${digest}\n")
  string(APPEND quoted ", '${file}'")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 TABLO_SITE_VERSION)
set(TABLO_SITE_FILES ${quoted})
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
