# The layers of src/, lowest first, each with the folders it may use: its own and those below it. LayerCheck.cmake
# holds every #include to these lists, and the build holds every layer's link list to them.
set(OSTRELLE_LAYERS platform text protocol storage localization posters receiver app window)
set(allowed_platform platform)
set(allowed_text text platform)
set(allowed_protocol protocol text platform)
set(allowed_storage storage protocol text platform)
set(allowed_localization localization text platform)
set(allowed_posters posters localization text platform)
set(allowed_receiver receiver posters storage localization protocol text platform)
set(allowed_app app receiver posters storage localization protocol text platform)
set(allowed_window window app receiver posters storage localization protocol text platform)

# Folders of src/ in which no two files include each other, even through others (a header and its source are one).
set(OSTRELLE_NO_INCLUDE_LOOPS platform text protocol storage localization posters receiver app window)
