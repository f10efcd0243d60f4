# Each test program links the modules it uses with all their debug
# information, over a hundred programs of about 100 MB; lld links them in
# little more than half the default linker's time. Where lld is missing, the
# default linker does the same job.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VARNIS_HAS_LLD)
if(VARNIS_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()
