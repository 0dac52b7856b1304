<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.8" tiledversion="1.8.2" name="props" tilewidth="8" tileheight="8" tilecount="2" columns="0">
 <tile id="0">
  <image width="8" height="8" source="img/a.png"/>
 </tile>
 <tile id="1">
  <image width="8" height="8" source="img/b.png"/>
  <animation>
   <frame tileid="1" duration="50"/>
   <frame tileid="0" duration="70"/>
  </animation>
 </tile>
</tileset>
