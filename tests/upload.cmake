# The upload page, its encoding and the upload command.
vormika_add_test(NAME test_upload_page SOURCES test_upload_page.cpp LIBS vormika_upload)
vormika_add_test(NAME test_upload_command SOURCES test_upload_command.cpp LIBS vormika_upload)
