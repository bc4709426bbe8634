<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name></name>
    <message id="accentColor">
        <source>Accent color</source>
        <translation>Color de acento</translation>
    </message>
    <message id="add">
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message id="addFolder">
        <source>Add folder</source>
        <translation>Añadir carpeta</translation>
    </message>
    <message id="addMovieOrVideo">
        <source>Add a movie or video</source>
        <translation>Añadir una película o un vídeo</translation>
    </message>
    <message id="addSubtitleFile">
        <source>Add file</source>
        <translation>Añadir archivo</translation>
    </message>
    <message id="addTvByIp">
        <source>Add TV by IP</source>
        <translation>Añadir TV por IP</translation>
    </message>
    <message id="addTvManually">
        <source>Add a TV manually</source>
        <translation>Añadir una TV manualmente</translation>
    </message>
    <message id="advancedInfo">
        <source>Advanced info</source>
        <translation>Información avanzada</translation>
    </message>
    <message id="appearance">
        <source>Appearance</source>
        <translation>Apariencia</translation>
    </message>
    <message id="audioAndSubtitles">
        <source>Audio &amp; Subs</source>
        <translation>Audio y subtítulos</translation>
    </message>
    <message id="audioLanguage">
        <source>Audio language</source>
        <translation>Idioma del audio</translation>
    </message>
    <message id="autoplay">
        <source>Auto-next</source>
        <translation>Reproducción automática</translation>
    </message>
    <message id="autoplayTooltip">
        <source>Automatically play the next video when finished</source>
        <translation>Reproducir automáticamente el siguiente vídeo al terminar</translation>
    </message>
    <message id="burnInSubtitlesSubtitle">
        <source>Enable if your TV does not display subtitles on its own.</source>
        <translation>Actívalo si tu TV no muestra los subtítulos por sí sola.</translation>
    </message>
    <message id="burnInSubtitlesTitle">
        <source>Burn subtitles into video</source>
        <translation>Incrustar los subtítulos en el vídeo</translation>
    </message>
    <message id="burnInSubtitlesUnavailable">
        <source>Unavailable with the current FFmpeg build on this device (subtitles already work without this option).</source>
        <translation>No disponible con la versión actual de FFmpeg en este dispositivo (los subtítulos ya funcionan sin esta opción).</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message id="cantSeeTvSubtitle">
        <source>Make sure your TV is turned on and connected to the same Wi-Fi network as this device.</source>
        <translation>Asegúrate de que tu TV esté encendida y conectada a la misma red Wi-Fi que este dispositivo.</translation>
    </message>
    <message id="castStoppedOnTv">
        <source>Stopped on the TV</source>
        <translation>Detenido en el televisor</translation>
    </message>
    <message id="castTakenOver">
        <source>Another device took over {tvName}</source>
        <translation>Otro dispositivo ha tomado el control de {tvName}</translation>
    </message>
    <message id="chooseVideo">
        <source>Choose a video</source>
        <translation>Elegir un vídeo</translation>
    </message>
    <message id="clearList">
        <source>Clear list</source>
        <translation>Vaciar la lista</translation>
    </message>
    <message id="codecs">
        <source>Codecs</source>
        <translation>Códecs</translation>
    </message>
    <message id="colorAmber">
        <source>Amber</source>
        <translation>Ámbar</translation>
    </message>
    <message id="colorCopper">
        <source>Copper</source>
        <translation>Cobre</translation>
    </message>
    <message id="colorCoral">
        <source>Coral</source>
        <translation>Coral</translation>
    </message>
    <message id="colorCyan">
        <source>Blue</source>
        <translation>Azul</translation>
    </message>
    <message id="colorMint">
        <source>Mint</source>
        <translation>Menta</translation>
    </message>
    <message id="colorViolet">
        <source>Violet</source>
        <translation>Violeta</translation>
    </message>
    <message id="compatibilityFallbackBanner">
        <source>Format not supported by this TV — converting automatically, this may take a few seconds…</source>
        <translation>Formato no compatible con esta TV: convirtiendo automáticamente, puede tardar unos segundos…</translation>
    </message>
    <message id="compatibilityModeBadge">
        <source>Compatibility mode</source>
        <translation>Modo de compatibilidad</translation>
    </message>
    <message id="connectingToTv">
        <source>Connecting to {tvName}…</source>
        <translation>Conectando a {tvName}…</translation>
    </message>
    <message id="conversionAlways">
        <source>Always convert</source>
        <translation>Convertir siempre</translation>
    </message>
    <message id="conversionAutomatic">
        <source>Automatic</source>
        <translation>Automático</translation>
    </message>
    <message id="conversionNever">
        <source>Send files as they are</source>
        <translation>Enviar los archivos tal cual</translation>
    </message>
    <message id="convertingVideoBanner">
        <source>Adapting video format for your TV, please wait…</source>
        <translation>Adaptando el formato del vídeo para tu TV, espera un momento…</translation>
    </message>
    <message id="copyAddress">
        <source>Copy address</source>
        <translation>Copiar dirección</translation>
    </message>
    <message id="dropVideosDesktop">
        <source>Drag and drop your videos here or choose them from your computer.</source>
        <translation>Arrastra y suelta tus vídeos aquí o elígelos desde tu ordenador.</translation>
    </message>
    <message id="dropVideosHere">
        <source>Drop your videos here</source>
        <translation>Suelta tus vídeos aquí</translation>
    </message>
    <message id="enterIp">
        <source>Enter IP</source>
        <translation>Introduce la IP</translation>
    </message>
    <message id="errorAirPlayPinRequired">
        <source>This TV requires an AirPlay pairing code, which is not supported yet.</source>
        <translation>Esta TV requiere un código de emparejamiento de AirPlay, que todavía no es compatible.</translation>
    </message>
    <message id="errorFileNotFound">
        <source>The video &quot;{fileName}&quot; could not be found. It may have been moved or deleted.</source>
        <translation>No se encontró el vídeo «{fileName}». Puede que se haya movido o eliminado.</translation>
    </message>
    <message id="errorLabel">
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message id="errorLocalNetworkUnavailable">
        <source>Local Wi-Fi connection unavailable. Make sure you are connected to Wi-Fi and try again.</source>
        <translation>Conexión Wi-Fi local no disponible. Asegúrate de estar conectado a la red Wi-Fi e inténtalo de nuevo.</translation>
    </message>
    <message id="errorNoTvSelected">
        <source>Select your TV above first (or add it by IP).</source>
        <translation>Primero selecciona tu TV arriba (o añádela por IP).</translation>
    </message>
    <message id="errorNoVideoSelected">
        <source>Add a video to your list first to start playing.</source>
        <translation>Añade primero un vídeo a tu lista para empezar la reproducción.</translation>
    </message>
    <message id="errorTvRejectedMedia">
        <source>Your TV couldn&apos;t play this video. Make sure both devices are on the same Wi-Fi or try another format.</source>
        <translation>Tu TV no pudo reproducir este vídeo. Asegúrate de que ambos dispositivos estén en la misma red Wi-Fi o prueba con otro formato.</translation>
    </message>
    <message id="errorTvTimeout">
        <source>Your TV is taking too long to respond. Make sure it is turned on and try again.</source>
        <translation>Tu TV está tardando demasiado en responder. Asegúrate de que esté encendida e inténtalo de nuevo.</translation>
    </message>
    <message id="errorTvUnreachable">
        <source>Unable to reach your TV. Make sure it is turned on and connected to the same Wi-Fi.</source>
        <translation>No se puede conectar con tu TV. Asegúrate de que esté encendida y conectada a la misma red Wi-Fi.</translation>
    </message>
    <message id="errorUnknownPlayback">
        <source>Something went wrong while playing on your TV. Please try again in a moment.</source>
        <translation>Algo salió mal al reproducir en tu TV. Inténtalo de nuevo en un momento.</translation>
    </message>
    <message id="errorVideoPreparationFailed">
        <source>Unable to prepare this video for your TV. The file may be damaged or in an unsupported format.</source>
        <translation>No se puede preparar este vídeo para tu TV. Puede que el archivo esté dañado o tenga un formato no compatible.</translation>
    </message>
    <message id="expandWindow">
        <source>Expand window</source>
        <translation>Ampliar ventana</translation>
    </message>
    <message id="importingVideoBanner">
        <source>Preparing your video, please wait…</source>
        <translation>Preparando tu vídeo, espera un momento…</translation>
    </message>
    <message id="importingVideoShort">
        <source>Importing…</source>
        <translation>Importando…</translation>
    </message>
    <message id="itemFileNotFound">
        <source>File not found</source>
        <translation>Archivo no encontrado</translation>
    </message>
    <message id="itemNoVideoStream">
        <source>No video stream</source>
        <translation>Sin pista de vídeo</translation>
    </message>
    <message id="itemNotMediaFile">
        <source>Not a readable media file</source>
        <translation>No es un archivo multimedia legible</translation>
    </message>
    <message id="language">
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message id="languageAndSubtitles">
        <source>Audio &amp; Subtitles</source>
        <translation>Audio y subtítulos</translation>
    </message>
    <message id="languageSystem">
        <source>System (default)</source>
        <translation>Sistema (predeterminado)</translation>
    </message>
    <message id="legalAndPrivacy">
        <source>Legal &amp; Privacy</source>
        <translation>Aviso legal y privacidad</translation>
    </message>
    <message id="legalNotice">
        <source>Legal Notice</source>
        <translation>Aviso legal</translation>
    </message>
    <message id="localServerWifi">
        <source>Local server (Wi-Fi)</source>
        <translation>Servidor local (Wi-Fi)</translation>
    </message>
    <message id="mediaEngineNotice">
        <source>Media engine: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC).</source>
        <translation>Motor multimedia: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC).</translation>
    </message>
    <message id="miniWindowMode">
        <source>Mini window mode</source>
        <translation>Modo de ventana mini</translation>
    </message>
    <message id="myTv">
        <source>My TV</source>
        <translation>Mi TV</translation>
    </message>
    <message id="myVideos">
        <source>My videos</source>
        <translation>Mis vídeos</translation>
    </message>
    <message id="nextVideo">
        <source>Next video</source>
        <translation>Vídeo siguiente</translation>
    </message>
    <message id="noTvDetected">
        <source>No TV detected yet. Make sure it is turned on and on the same Wi-Fi.</source>
        <translation>Aún no se ha detectado ninguna TV. Asegúrate de que esté encendida y en la misma red Wi-Fi.</translation>
    </message>
    <message id="noTvSelected">
        <source>No TV selected</source>
        <translation>Ninguna TV seleccionada</translation>
    </message>
    <message id="noVideoInList">
        <source>No video in list</source>
        <translation>No hay vídeos en la lista</translation>
    </message>
    <message id="noVideoRecognized">
        <source>No supported video found in this drop.</source>
        <translation>No se encontró ningún vídeo compatible entre los archivos soltados.</translation>
    </message>
    <message id="none">
        <source>None</source>
        <translation>Ninguno</translation>
    </message>
    <message id="originalVideoLanguage">
        <source>Original video language</source>
        <translation>Idioma original del vídeo</translation>
    </message>
    <message id="pausedOnTv">
        <source>Paused on {tvName}</source>
        <translation>En pausa en {tvName}</translation>
    </message>
    <message id="planForTv">
        <source>Plan for this TV</source>
        <translation>Plan para este televisor</translation>
    </message>
    <message id="playbackError">
        <source>Unable to play this video on TV</source>
        <translation>No se puede reproducir este vídeo en la TV</translation>
    </message>
    <message id="playbackFinished">
        <source>Playback finished</source>
        <translation>Reproducción finalizada</translation>
    </message>
    <message id="playingOnTv">
        <source>Playing on {tvName}</source>
        <translation>Reproduciendo en {tvName}</translation>
    </message>
    <message id="playlistEnded">
        <source>All the videos in your list have been played.</source>
        <translation>Se han reproducido todos los vídeos de tu lista.</translation>
    </message>
    <message id="playlistRepaired">
        <source>Your list was repaired: entries that could not be read were left out.</source>
        <translation>Se ha reparado tu lista: se omitieron las entradas que no se podían leer.</translation>
    </message>
    <message id="preparingVideo">
        <source>Preparing video on TV…</source>
        <translation>Preparando el vídeo en la TV…</translation>
    </message>
    <message id="previousVideo">
        <source>Previous video</source>
        <translation>Vídeo anterior</translation>
    </message>
    <message id="privacyPolicy">
        <source>Privacy Policy</source>
        <translation>Política de privacidad</translation>
    </message>
    <message id="readyToCastOn">
        <source>Ready to cast on {tvName}</source>
        <translation>Listo para transmitir en {tvName}</translation>
    </message>
    <message id="remoteControl">
        <source>Remote control</source>
        <translation>Mando a distancia</translation>
    </message>
    <message id="remove">
        <source>Remove</source>
        <translation>Eliminar</translation>
    </message>
    <message id="removeFromList">
        <source>Remove from list</source>
        <translation>Quitar de la lista</translation>
    </message>
    <message id="removeTv">
        <source>Remove TV</source>
        <translation>Eliminar TV</translation>
    </message>
    <message id="removeTvConfirm">
        <source>Do you want to remove &quot;{tvName}&quot; from your list?</source>
        <translation>¿Quieres eliminar «{tvName}» de tu lista?</translation>
    </message>
    <message id="removeTvTitle">
        <source>Remove this TV?</source>
        <translation>¿Eliminar esta TV?</translation>
    </message>
    <message id="resumedAt">
        <source>Resumed at {time}</source>
        <translation>Reanudado en {time}</translation>
    </message>
    <message id="scanAgain">
        <source>Scan again</source>
        <translation>Buscar de nuevo</translation>
    </message>
    <message id="searchingTv">
        <source>Searching for your TV on Wi-Fi…</source>
        <translation>Buscando tu TV en la red Wi-Fi…</translation>
    </message>
    <message id="selectTvToCast">
        <source>Select your TV above to start playback</source>
        <translation>Selecciona tu TV arriba para empezar la reproducción</translation>
    </message>
    <message id="selectedTv">
        <source>Selected TV</source>
        <translation>TV seleccionada</translation>
    </message>
    <message id="selectedVideo">
        <source>Selected video</source>
        <translation>Vídeo seleccionado</translation>
    </message>
    <message id="serverAddressCopied">
        <source>Server address copied.</source>
        <translation>Dirección del servidor copiada.</translation>
    </message>
    <message id="serverRunning">
        <source>Active</source>
        <translation>Activo</translation>
    </message>
    <message id="serverStarting">
        <source>Starting…</source>
        <translation>Iniciando…</translation>
    </message>
    <message id="serverStatus">
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message id="serverStopped">
        <source>Stopped</source>
        <translation>Detenido</translation>
    </message>
    <message id="sizeBytes">
        <source>{size} B</source>
        <translation>{size} B</translation>
    </message>
    <message id="sizeGigabytes">
        <source>{size} GB</source>
        <translation>{size} GB</translation>
    </message>
    <message id="sizeKilobytes">
        <source>{size} KB</source>
        <translation>{size} KB</translation>
    </message>
    <message id="sizeMegabytes">
        <source>{size} MB</source>
        <translation>{size} MB</translation>
    </message>
    <message id="startOver">
        <source>Start over</source>
        <translation>Empezar de nuevo</translation>
    </message>
    <message id="stopOnTv">
        <source>Stop on TV</source>
        <translation>Detener en la TV</translation>
    </message>
    <message id="streamingMode">
        <source>Streaming mode</source>
        <translation>Modo de transmisión</translation>
    </message>
    <message id="subtitles">
        <source>Subtitles</source>
        <translation>Subtítulos</translation>
    </message>
    <message id="termsOfService">
        <source>Terms of Service</source>
        <translation>Condiciones del servicio</translation>
    </message>
    <message id="tvAddedCheckPower">
        <source>TV added (make sure it is turned on).</source>
        <translation>TV añadida (asegúrate de que esté encendida).</translation>
    </message>
    <message id="tvAddedReady">
        <source>TV added and ready to cast.</source>
        <translation>TV añadida y lista para transmitir.</translation>
    </message>
    <message id="tvAddressInvalid">
        <source>Enter an IPv4 address, with :port if needed (IPv6 is not supported).</source>
        <translation>Introduce una dirección IPv4, con :puerto si hace falta (IPv6 no es compatible).</translation>
    </message>
    <message id="tvFoundBody">
        <source>{tvName} is ready: choose it in Lumivane to start casting.</source>
        <translation>{tvName} está lista: elígela en Lumivane para empezar a transmitir.</translation>
    </message>
    <message id="tvFoundTitle">
        <source>TV found</source>
        <translation>TV encontrada</translation>
    </message>
    <message id="tvIpLabel">
        <source>TV IP address (e.g. 192.168.1.5)</source>
        <translation>Dirección IP de la TV (p. ej., 192.168.1.5)</translation>
    </message>
    <message id="tvNameLabel">
        <source>TV name (e.g. Living Room TV)</source>
        <translation>Nombre de la TV (p. ej., TV del salón)</translation>
    </message>
    <message id="tvReady">
        <source>Ready</source>
        <translation>Lista</translation>
    </message>
    <message id="tvRemoved">
        <source>TV removed.</source>
        <translation>TV eliminada.</translation>
    </message>
    <message id="tvTypeAirPlay">
        <source>Apple TV / AirPlay</source>
        <translation>Apple TV / AirPlay</translation>
    </message>
    <message id="tvTypeDlna">
        <source>Smart TV (Samsung, LG, Sony…)</source>
        <translation>Televisor inteligente (Samsung, LG, Sony…)</translation>
    </message>
    <message id="tvTypeGoogleCast">
        <source>Android TV / Chromecast</source>
        <translation>Android TV / Chromecast</translation>
    </message>
    <message id="tvTypeLabel">
        <source>TV type</source>
        <translation>Tipo de TV</translation>
    </message>
    <message id="videoAddedOne">
        <source>Video added to your list.</source>
        <translation>Vídeo añadido a tu lista.</translation>
    </message>
    <message id="videosAddedMany">
        <source>{count} videos added to your list.</source>
        <translation>{count} videos añadidos a tu lista.</translation>
    </message>
    <message id="yourTv">
        <source>your TV</source>
        <translation>tu TV</translation>
    </message>
</context>
</TS>
