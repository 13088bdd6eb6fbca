# The configuration of the program users build: sourced by scripts/run.sh,
# which builds it, and by scripts/test.sh, whose g++ tree is this same build
# with warnings as errors, so that what the optimiser warns about is seen.
PROGRAM_CMAKE_ARGS=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
PROGRAM_TARGETS=(vudadoze vodrik vudadoze-mkdata)
