# Writes the completion scripts that the program QEL prints into FOLDER: `qel` for bash and `_qel`
# for zsh, the names each shell looks for. Run with cmake -P after QEL is built.
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${QEL} util completion bash OUTPUT_FILE ${FOLDER}/qel ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${QEL} util completion zsh OUTPUT_FILE ${FOLDER}/_qel ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
